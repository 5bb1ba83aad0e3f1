#include "platform/gtk/page_scripts.h"

namespace ovix::platform::gtk {

namespace {

// The page world's half. Built-ins are captured at document start, before any page script runs,
// so a page that replaces them later cannot intercept the channel.
constexpr const char* kPageApi = R"JS((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__OVIX_IPC__")) return;
  const doc = document;
  const Ev = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const decode64 = atob;
  const U8 = Uint8Array;
  const isView = ArrayBuffer.isView;
  const freeze = Object.freeze;
  const pending = new MapCtor();
  const listeners = new MapCtor();
  let nextCall = 1;
  let nextListener = 1;

  const send = (type, body) => dispatch.call(doc, new Ev(type, { detail: stringify(body) }));

  const toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };

  const fromBase64 = (text) => {
    const raw = decode64(text);
    const out = new U8(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out.buffer;
  };

  addListener.call(doc, "ovix:bridge-reply", (event) => {
    let reply;
    try { reply = parse(event.detail); } catch (_) { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (!reply.ok) { call.reject(reply.error); return; }
    if (typeof reply.bytes === "string") { call.resolve(fromBase64(reply.bytes)); return; }
    let value;
    try { value = parse(reply.json); } catch (_) { call.reject("the program sent a reply that is not JSON"); return; }
    call.resolve(value);
  }, true);

  addListener.call(doc, "ovix:bridge-event", (event) => {
    let message;
    try { message = parse(event.detail); } catch (_) { return; }
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    let payload = null;
    try { payload = parse(message.payload); } catch (_) { payload = null; }
    for (const [id, handler] of Array.from(handlers)) {
      try { handler(freeze({ event: message.event, id, payload })); } catch (error) { setTimeout(() => { throw error; }); }
    }
  }, true);

  const invoke = (cmd, args) => new PromiseCtor((resolve, reject) => {
    if (typeof cmd !== "string" || cmd.length === 0) { reject("a command needs a name"); return; }
    const id = nextCall++;
    const body = { id, cmd };
    if (args instanceof ArrayBuffer) body.bytes = toBase64(new U8(args));
    else if (isView(args)) body.bytes = toBase64(new U8(args.buffer, args.byteOffset, args.byteLength));
    else {
      let text;
      try { text = stringify(args === undefined ? {} : args); } catch (error) { reject(String(error)); return; }
      body.args = text === undefined ? "null" : text;
    }
    pending.set(id, { resolve, reject });
    send("ovix:page-request", body);
  });

  const unlisten = (event, id) => {
    const handlers = listeners.get(event);
    if (handlers) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(event);
    }
  };

  const listen = (event, handler) => new PromiseCtor((resolve, reject) => {
    if (typeof event !== "string" || typeof handler !== "function") { reject("listen needs an event name and a function"); return; }
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new MapCtor());
    listeners.get(event).set(id, handler);
    resolve(() => unlisten(event, id));
  });

  Object.defineProperty(window, "__OVIX_IPC__", {
    value: freeze({ invoke, listen, unlisten }),
    writable: false, configurable: false, enumerable: false,
  });

  addListener.call(doc, "ovix:bridge-hello", () => send("ovix:page-hello", {}), true);
  send("ovix:page-hello", {});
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
