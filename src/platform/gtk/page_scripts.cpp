#include "platform/gtk/page_scripts.h"

namespace ovix::platform::gtk {

namespace {

// The page world's half.
constexpr const char* kPageApi = R"JS((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__OVIX_IPC__")) return;
  // Every built-in this API uses is taken here, at document start, before any page script runs,
  // and is called only through these captured forms (no method looked up on a prototype at call
  // time, records without a prototype): what a page puts in place of a built-in later neither
  // changes a call nor sees the calls waiting for their answers.
  const apply = Reflect.apply;
  const bind = Function.prototype.bind;
  const call = Function.prototype.call;
  const uncurry = (fn) => apply(bind, call, [fn]);
  const describe = Object.getOwnPropertyDescriptor;
  const getter = (proto, name) => uncurry(describe(proto, name).get);
  const hasOwn = Object.hasOwn;
  const freeze = Object.freeze;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const Ev = CustomEvent;
  const AB = ArrayBuffer;
  const U8 = Uint8Array;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const protoOf = Object.getPrototypeOf;
  const ObjectProto = Object.prototype;
  const fromCharCode = String.fromCharCode;
  const charCodeAt = uncurry(String.prototype.charCodeAt);
  const encode64 = btoa;
  const decode64 = atob;
  const later = setTimeout;
  const dispatchOn = uncurry(EventTarget.prototype.dispatchEvent);
  const listenOn = uncurry(EventTarget.prototype.addEventListener);
  const detailOf = getter(CustomEvent.prototype, "detail");
  const bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  const typedProto = Object.getPrototypeOf(Uint8Array.prototype);
  const typedBuffer = getter(typedProto, "buffer");
  const typedOffset = getter(typedProto, "byteOffset");
  const typedLength = getter(typedProto, "byteLength");
  const viewBuffer = getter(DataView.prototype, "buffer");
  const viewOffset = getter(DataView.prototype, "byteOffset");
  const viewLength = getter(DataView.prototype, "byteLength");
  const doc = document;

  const pending = { __proto__: null };
  const listeners = { __proto__: null };
  let nextCall = 1;
  let nextListener = 1;

  const send = (type, body) => dispatchOn(doc, new Ev(type, { __proto__: null, detail: stringify(body) }));
  // A member the program's message carries itself, never one a page put on Object.prototype.
  const own = (object, key) =>
    (object !== null && typeof object === "object" && hasOwn(object, key) ? object[key] : undefined);

  const isArrayBuffer = (value) => {
    try { bufferLength(value); return true; } catch (_) { return false; }
  };
  // Most calls pass a plain record, an array or nothing: those are never bytes, and telling so
  // without the buffer test spares a thrown and caught error on every call.
  const plainArgument = (value) => {
    if (value === null || typeof value !== "object") return true;
    if (isArray(value)) return true;
    // A proxy's own trap may throw here: such a value takes the full test below.
    let proto;
    try { proto = protoOf(value); } catch (_) { return false; }
    return proto === ObjectProto || proto === null;
  };
  const bytesOf = (value) => {
    if (plainArgument(value)) return null;
    if (isArrayBuffer(value)) return new U8(value);
    if (!isView(value)) return null;
    try { return new U8(typedBuffer(value), typedOffset(value), typedLength(value)); } catch (_) {}
    return new U8(viewBuffer(value), viewOffset(value), viewLength(value));
  };
  const toBase64 = (bytes) => {
    let text = "";
    const length = typedLength(bytes);
    for (let i = 0; i < length; i++) text += fromCharCode(bytes[i]);
    return encode64(text);
  };
  const fromBase64 = (text) => {
    const raw = decode64(text);
    const buffer = new AB(raw.length);
    const out = new U8(buffer);
    for (let i = 0; i < raw.length; i++) out[i] = charCodeAt(raw, i);
    return buffer;
  };

  // One command to the program; exactly one of the two callbacks runs with its answer.
  const start = (cmd, args, bytes, onValue, onError) => {
    const id = nextCall++;
    pending[id] = { __proto__: null, onValue, onError };
    const body = { __proto__: null, id, cmd };
    if (bytes !== null) body.bytes = bytes;
    else body.args = args;
    send("ovix:page-request", body);
  };

  listenOn(doc, "ovix:bridge-reply", (event) => {
    let reply;
    try { reply = parse(detailOf(event)); } catch (_) { return; }
    const id = own(reply, "id");
    if (typeof id !== "number") return;
    const waiting = pending[id];
    if (waiting === undefined) return;
    delete pending[id];
    if (own(reply, "ok") !== true) { waiting.onError(own(reply, "error")); return; }
    const bytes = own(reply, "bytes");
    if (typeof bytes === "string") { waiting.onValue(fromBase64(bytes)); return; }
    let value;
    try { value = parse(own(reply, "json")); } catch (_) { waiting.onError("the program sent a reply that is not JSON"); return; }
    waiting.onValue(value);
  }, true);

  listenOn(doc, "ovix:bridge-event", (event) => {
    let message;
    try { message = parse(detailOf(event)); } catch (_) { return; }
    const name = own(message, "event");
    if (typeof name !== "string") return;
    const handlers = listeners[name];
    if (handlers === undefined) return;
    let payload = null;
    try { payload = parse(own(message, "payload")); } catch (_) { payload = null; }
    // The handlers as they were when the event came: one that stops listening does not skip another.
    const now = { __proto__: null };
    for (const id in handlers) now[id] = handlers[id];
    for (const id in now) {
      try { now[id](freeze({ event: name, id: +id, payload })); } catch (error) { later(() => { throw error; }); }
    }
  }, true);

  const invoke = (cmd, args) => new PromiseCtor((resolve, reject) => {
    if (typeof cmd !== "string" || cmd.length === 0) { reject("a command needs a name"); return; }
    const bytes = bytesOf(args);
    if (bytes !== null) { start(cmd, null, toBase64(bytes), resolve, reject); return; }
    let text = "{}";
    if (args !== undefined) {
      try { text = stringify(args); } catch (error) { reject(String(error)); return; }
    }
    start(cmd, text === undefined ? "null" : text, null, resolve, reject);
  });

  const drop = (event, id) => {
    const handlers = listeners[event];
    if (handlers === undefined) return;
    delete handlers[id];
    for (const _ in handlers) return;
    delete listeners[event];
  };

  // Listening is a command like any other: the program's gate decides, and a page that may not
  // listen is told so. The handler is held from the call on, so that an event sent right after it
  // is not missed; events reach a page only past the same gate, and a refusal takes it out again.
  const listen = (event, handler) => new PromiseCtor((resolve, reject) => {
    if (typeof event !== "string" || typeof handler !== "function") { reject("listen needs an event name and a function"); return; }
    const id = nextListener++;
    let handlers = listeners[event];
    if (handlers === undefined) {
      handlers = { __proto__: null };
      listeners[event] = handlers;
    }
    handlers[id] = handler;
    start("plugin:event|listen", stringify({ __proto__: null, event, handler: id }), null,
          () => resolve(() => unlisten(event, id)),
          (error) => { drop(event, id); reject(error); });
  });

  const unlisten = (event, id) => new PromiseCtor((resolve, reject) => {
    if (typeof event !== "string" || typeof id !== "number") { reject("unlisten needs an event name and a listener id"); return; }
    drop(event, id);
    start("plugin:event|unlisten", stringify({ __proto__: null, event, eventId: id }), null, () => resolve(), reject);
  });

  Object.defineProperty(window, "__OVIX_IPC__", {
    value: freeze({ invoke, listen, unlisten }),
    writable: false, configurable: false, enumerable: false,
  });

  listenOn(doc, "ovix:bridge-hello", () => send("ovix:page-hello", { __proto__: null }), true);
  send("ovix:page-hello", { __proto__: null });
})();)JS";

// The isolated world's half: the only code that holds the message handler.
constexpr const char* kBridgeHead = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ovix;
  if (!channel) return;
  const doc = document;
  const DRAG_ATTRIBUTE = )JS";

constexpr const char* kBridgeBody = R"JS(;
  // A reply that takes longer than this is asked after; a program that does not even answer
  // that question within the second limit has lost the message, and the call fails.
  const PROBE_AFTER_MS = 5000;
  const PROBE_LIMIT_MS = 10000;
  const pending = new Map();
  let readySent = false;

  const toPage = (type, body) => doc.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(body) }));
  const settle = (id, reply) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    clearTimeout(call.timer);
    reply.id = id;
    toPage("ovix:bridge-reply", reply);
  };
  const errorText = (error) => (error && typeof error.message === "string" ? error.message : String(error));

  const probe = (id, cmd) => {
    const call = pending.get(id);
    if (!call) return;
    let answered = false;
    const limit = setTimeout(() => {
      if (!answered) settle(id, { ok: false, error: "command " + cmd + " got no answer from the program" });
    }, PROBE_LIMIT_MS);
    channel.postMessage({ k: "probe", id }).then((known) => {
      answered = true;
      clearTimeout(limit);
      if (!pending.has(id)) return;
      if (known === true) {
        pending.get(id).timer = setTimeout(() => probe(id, cmd), PROBE_AFTER_MS);
      } else {
        // the reply may still be on its way behind the probe's answer
        pending.get(id).timer = setTimeout(
          () => settle(id, { ok: false, error: "command " + cmd + " never reached the program" }), 1000);
      }
    }, () => {
      answered = true;
      clearTimeout(limit);
    });
  };

  doc.addEventListener("ovix:page-request", (event) => {
    let request;
    try { request = JSON.parse(event.detail); } catch (_) { return; }
    if (!request || typeof request.id !== "number" || typeof request.cmd !== "string") return;
    const id = request.id;
    const message = { k: "cmd", id, cmd: request.cmd };
    if (typeof request.bytes === "string") message.bytes = request.bytes;
    else message.args = typeof request.args === "string" ? request.args : "{}";
    pending.set(id, { timer: setTimeout(() => probe(id, request.cmd), PROBE_AFTER_MS) });
    channel.postMessage(message).then((reply) => {
      if (typeof reply !== "string" || reply.length === 0) {
        settle(id, { ok: false, error: "the program sent an empty reply" });
      } else if (reply[0] === "b") {
        settle(id, { ok: true, bytes: reply.slice(1) });
      } else {
        settle(id, { ok: true, json: reply.slice(1) });
      }
    }, (error) => settle(id, { ok: false, error: errorText(error) }));
  }, true);

  const ready = () => {
    if (readySent) return;
    readySent = true;
    channel.postMessage({ k: "ready" });
  };
  doc.addEventListener("ovix:page-hello", ready, true);

  // Drag regions: a plain primary-button press on a marked element (not on a control inside it)
  // moves the window.
  doc.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1 || !(event.target instanceof Element)) return;
    const region = event.target.closest("[" + DRAG_ATTRIBUTE + "]");
    if (!region) return;
    const control = event.target.closest("button, a, input, select, textarea, [contenteditable]");
    if (control && region.contains(control)) return;
    event.preventDefault();
    channel.postMessage({ k: "drag", x: event.screenX, y: event.screenY });
  }, true);

  // An event names the origin it was cleared for: a document that replaced that one before the
  // event arrived does not get it.
  const origin = location.origin;
  window.__ovixBridge = Object.freeze({
    event: (name, payload, forOrigin) => {
      if (forOrigin !== origin) return;
      toPage("ovix:bridge-event", { event: name, payload });
    },
  });
  toPage("ovix:bridge-hello", {});
})();)JS";

// The page scripts of the link-opening, dialog and notification facilities, after the page API
// and in the page's world. Each hands its work to its facility's own command, which the
// permission tables grant to no page: so a link they take over opens nothing, an alert shows
// nothing, a confirm's promise is rejected, and a page's notification shows nothing (a page
// shows one only through send_native_notification). The engine's own dialogs and
// notifications are answered by the backend as well, for the documents these scripts do not
// reach.
constexpr const char* kFacilityScripts = R"JS((() => {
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
})();)JS";

constexpr const char* kSubframeGuard = R"JS((() => {
  "use strict";
  if (window.top === window) return;
  const refuse = () => Promise.reject(new DOMException("not allowed in a frame", "NotAllowedError"));
  const seal = (target, name, value) => {
    try { Object.defineProperty(target, name, { value, writable: false, configurable: false }); } catch (_) {}
  };
  if (typeof Clipboard === "function") {
    for (const name of ["read", "readText", "write", "writeText"]) seal(Clipboard.prototype, name, refuse);
  }
  const execCommand = Document.prototype.execCommand;
  seal(Document.prototype, "execCommand", function (command, ...rest) {
    if (/^(copy|cut|paste)$/i.test(String(command))) return false;
    return execCommand.call(this, command, ...rest);
  });
  if (typeof Notification === "function") seal(Notification, "requestPermission", refuse);
  if (typeof MediaDevices === "function") {
    seal(MediaDevices.prototype, "getUserMedia", refuse);
    seal(MediaDevices.prototype, "getDisplayMedia", refuse);
  }
  if (typeof Geolocation === "function") {
    const fail = (_ok, error) => { if (typeof error === "function") setTimeout(() => error({ code: 1, message: "not allowed in a frame" })); };
    seal(Geolocation.prototype, "getCurrentPosition", fail);
    seal(Geolocation.prototype, "watchPosition", (ok, error) => { fail(ok, error); return 0; });
  }
})();)JS";

}  // namespace

const std::string& subframe_guard_script() {
  static const std::string script = kSubframeGuard;
  return script;
}

const std::string& facility_scripts() {
  static const std::string script = kFacilityScripts;
  return script;
}

const std::string& page_api_script() {
  static const std::string script = kPageApi;
  return script;
}

std::string bridge_script(const std::string& drag_attribute) {
  // The attribute name is ours, but quote it as JSON so the script stays valid whatever it is.
  std::string quoted = "\"";
  for (char c : drag_attribute) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return std::string(kBridgeHead) + quoted + kBridgeBody;
}

}  // namespace ovix::platform::gtk
