// Runs an init script against a minimal fake window and document and prints what it left behind
// as JSON. Usage: node fake_dom.js SCRIPT_FILE SCENARIO
// Scenarios: "loading" (element present, still loading), "no-element" (element appears before
// DOMContentLoaded), "complete" (finished loading), "taken" (the global already exists and cannot
// be redefined).
"use strict";
const fs = require("fs");
const vm = require("vm");

const [, , scriptFile, scenario] = process.argv;
const source = fs.readFileSync(scriptFile, "utf8");

function makeElement() {
  const classes = new Set();
  const style = {};
  return {
    dataset: {},
    style: { setProperty: (name, value) => { style[name] = value; } },
    classList: { add: (c) => classes.add(c) },
    _classes: classes,
    _style: style,
  };
}

const listeners = [];
let markCalls = 0;
const element = makeElement();
const document = {
  readyState: scenario === "complete" ? "complete" : "loading",
  documentElement: scenario === "no-element" ? null : element,
  addEventListener: (type, fn, options) => listeners.push({ type, fn, options }),
};
const window = {};
if (scenario === "taken") {
  Object.defineProperty(window, "__OVIX_DESKTOP__", { value: 1, writable: false, configurable: false });
}

const context = vm.createContext({ window, document, Object });
let threw = false;
try {
  vm.runInContext(source, context);
} catch (e) {
  threw = true;
}
const marksAfterRun = Object.assign({}, element.dataset);
if (scenario === "no-element") document.documentElement = element;
for (const l of listeners) {
  if (l.type === "DOMContentLoaded") { l.fn(); markCalls += 1; }
}

const g = window.__OVIX_DESKTOP__;
const descriptor = Object.getOwnPropertyDescriptor(window, "__OVIX_DESKTOP__");
let mutated = false;
try {
  "use strict";
  g.version = "9.9.9";
  mutated = g.version === "9.9.9";
} catch (e) {
  mutated = false;
}
console.log(JSON.stringify({
  threw,
  global: scenario === "taken" ? null : g,
  frozen: scenario === "taken" ? null : Object.isFrozen(g),
  mutated,
  writable: descriptor.writable,
  configurable: descriptor.configurable,
  enumerable: descriptor.enumerable,
  marksAfterRun,
  dataset: element.dataset,
  inset: element._style["--desktop-top-inset"] || null,
  classes: Array.from(element._classes),
  listeners: listeners.map((l) => ({ type: l.type, once: !!(l.options && l.options.once) })),
  lateMarks: markCalls,
}));
