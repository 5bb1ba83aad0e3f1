// The page world's half of the page API: `window.__OVIX_IPC__` with invoke, listen and unlisten.
// Runs in every top-level document before the page's own scripts, and talks to the bridge
// (bridge.js) only through DOM events on the document whose payload is JSON text.

(() => {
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
})();
