// The isolated world's half of the page API: the only code that holds the program's message
// handler. It runs in a script world of its own that page scripts cannot reach, takes the page's
// requests from DOM events on the document, and hands back the program's replies and events the
// same way. The program fills in the attribute that marks the page's drag regions (the name in
// capitals below) as a JSON string.

(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ovix;
  if (!channel) return;
  const doc = document;
  const DRAG_ATTRIBUTE = __FILL_DRAG_ATTRIBUTE__;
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
})();
