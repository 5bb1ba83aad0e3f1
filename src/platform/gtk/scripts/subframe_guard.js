// Runs in every sub-frame, before the frame's own scripts: the clipboard and the browser
// permission prompts are the top document's alone, so that the program's answers, which judge the
// top document's origin, are never asked on behalf of another document.

(() => {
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
})();
