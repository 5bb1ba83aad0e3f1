// Injected at document start (top frame) before the start page's own script: a fake command
// object, an optional fake desktop global, and a recorder of commands, status-line changes, CSP
// violations, errors and unhandled rejections. The harness writes the scenario JSON in place of
// the config marker below.
(() => {
  const cfg = __CONFIG__;
  const nativeNow = performance.now.bind(performance);
  const rec = {
    calls: [],
    pending: [],
    violations: [],
    errors: [],
    rejections: [],
    status: [],
    ops: [],
    t0: null,
    dcl: null,
    now: nativeNow,
  };
  Object.defineProperty(window, "__REC__", { value: rec });

  // The page notes its start time with its first performance.now() call: record that value.
  performance.now = function () {
    const v = nativeNow();
    if (rec.t0 === null) rec.t0 = v;
    return v;
  };

  document.addEventListener("securitypolicyviolation", (e) => {
    rec.violations.push({
      directive: e.violatedDirective,
      blocked: e.blockedURI,
      sample: e.sample,
      source: e.sourceFile,
      line: e.lineNumber,
    });
  });
  window.addEventListener("error", (e) => rec.errors.push(String(e.message)));
  window.addEventListener("unhandledrejection", (e) => {
    const r = e.reason;
    rec.rejections.push(String(r && r.message !== undefined ? r.message : r));
  });
  document.addEventListener("DOMContentLoaded", () => (rec.dcl = nativeNow()));

  new MutationObserver((records) => {
    const label = document.getElementById("status-label");
    if (!label) return;
    for (const m of records) {
      if (m.target !== label && !label.contains(m.target)) continue;
      rec.status.push({ t: nativeNow(), type: m.type, old: m.oldValue, text: label.textContent, cls: label.className });
    }
  }).observe(document, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
    attributeOldValue: true,
    attributeFilter: ["class"],
  });

  // Exact, synchronous timestamps of what the page does to the status label: class changes through
  // classList and text changes through textContent (mutation records arrive later, under load
  // much later).
  const isLabel = (el) => el && el.id === "status-label";
  const labelList = (list) => {
    const label = document.getElementById("status-label");
    return label && label.classList === list;
  };
  for (const name of ["add", "remove"]) {
    const original = DOMTokenList.prototype[name];
    DOMTokenList.prototype[name] = function (...tokens) {
      const result = original.apply(this, tokens);
      if (labelList(this)) rec.ops.push({ t: nativeNow(), op: name, value: tokens.join(" ") });
      return result;
    };
  }
  const textContent = Object.getOwnPropertyDescriptor(Node.prototype, "textContent");
  Object.defineProperty(Node.prototype, "textContent", {
    configurable: true,
    enumerable: textContent.enumerable,
    get: textContent.get,
    set(value) {
      textContent.set.call(this, value);
      if (isLabel(this)) rec.ops.push({ t: nativeNow(), op: "text", value: String(value) });
    },
  });

  if (cfg.desktop) {
    Object.defineProperty(window, "__OVIX_DESKTOP__", {
      value: Object.freeze(cfg.desktop),
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }

  if (cfg.ipc) {
    const replies = cfg.replies || {};
    const invoke = (cmd, args) => {
      const call = { cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)), t: nativeNow() };
      rec.calls.push(call);
      return new Promise((resolve, reject) => {
        const list = replies[cmd];
        const how = list && list.length ? list.shift() : cfg.defaultReply || { resolve: null };
        const settle = () => {
          if ("resolve" in how) resolve(how.resolve);
          else if ("rejectError" in how) reject(new Error(how.rejectError));
          else reject(how.reject);
        };
        if (how.pending) {
          rec.pending.push({ call, resolve, reject });
        } else if (how.delay) {
          setTimeout(settle, how.delay);
        } else {
          settle();
        }
      });
    };
    window.__OVIX_IPC__ = Object.freeze({ invoke });
  }

  // Helpers for the scenario drivers.
  rec.sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // The deadline only guards against a hang.
  rec.until = async (pred, ms = 60000) => {
    const end = nativeNow() + ms;
    while (!pred()) {
      if (nativeNow() > end) throw new Error("timed out waiting for " + pred.toString());
      await rec.sleep(10);
    }
  };
  rec.cmds = (name) => rec.calls.filter((c) => c.cmd === name);
  rec.view = () => {
    const $ = (id) => document.getElementById(id);
    return {
      status: $("status-label").textContent,
      statusClass: $("status-label").className,
      loaderHidden: $("loader").classList.contains("hidden"),
      panelVisible: $("offline-panel").classList.contains("visible"),
      title: $("offline-title").textContent,
      subtitle: $("offline-subtitle").textContent,
      subtitleChildren: $("offline-subtitle").children.length,
      retryDisabled: $("retry").disabled,
      meta: $("meta").textContent,
      os: document.documentElement.dataset.desktopOs === undefined ? null : document.documentElement.dataset.desktopOs,
    };
  };
  rec.report = (extra) =>
    JSON.stringify(
      Object.assign(
        {
          t0: rec.t0,
          calls: rec.calls,
          violations: rec.violations,
          errors: rec.errors,
          rejections: rec.rejections,
          status: rec.status,
          ops: rec.ops,
          view: rec.view(),
        },
        extra || {}
      )
    );
})();
