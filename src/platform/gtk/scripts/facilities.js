// The page scripts of the link-opening, dialog and notification facilities, after the page API
// and in the page's world. Each hands its work to its facility's own command, which the
// permission tables grant to no page: so a link they take over opens nothing, an alert shows
// nothing, a confirm's promise is rejected, and a page's notification shows nothing (a page
// shows one only through send_native_notification). The engine's own dialogs and
// notifications are answered by the backend as well, for the documents these scripts do not
// reach.

(() => {
  "use strict";
  const ipc = window.__OVIX_IPC__;
  if (!ipc) return;
  const invoke = ipc.invoke;
  const ignore = () => {};
  const URLCtor = URL;
  const EventTargetCtor = EventTarget;
  const querySelector = Document.prototype.querySelector;
  const composedPath = Event.prototype.composedPath;
  const apply = Reflect.apply;
  const textOf = (value) => (value === undefined ? "" : String(value));

  // Links: a primary-button click without Alt or Meta, on an http, https, mailto or tel link that
  // opens elsewhere (its target, else the document's base target, is "_blank") or is clicked with
  // Ctrl or Shift.
  const EXTERNAL = ["http:", "https:", "mailto:", "tel:"];
  const linkOf = (event) => {
    for (const node of apply(composedPath, event, [])) {
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) return node.hasAttribute("href") ? node : null;
    }
    return null;
  };
  window.addEventListener("click", (event) => {
    if (event.button !== 0 || event.altKey || event.metaKey) return;
    const link = linkOf(event);
    if (!link) return;
    let target = link.target;
    if (!target) {
      const base = apply(querySelector, document, ["base[target]"]);
      target = base ? base.target : "";
    }
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URLCtor(link.href); } catch (_) { return; }
    if (!EXTERNAL.includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(ignore);
  }, true);

  // Dialogs.
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: textOf(message) }).catch(ignore);
  };
  window.confirm = (message) =>
    invoke("plugin:dialog|message", { message: textOf(message), kind: "info", buttons: "OkCancel" });

  // Notifications: the permission reads as granted without asking anyone.
  class Notification extends EventTargetCtor {
    constructor(title, options) {
      super();
      const given = options === undefined || options === null ? {} : options;
      this.title = textOf(title);
      this.body = textOf(given.body);
      invoke("plugin:notification|notify", { title: this.title, body: this.body }).catch(ignore);
    }
    static get permission() { return "granted"; }
    static requestPermission() { return invoke("plugin:notification|request_permission"); }
    close() {}
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true, enumerable: false });
})();
