// Ovix start page. Talks to the program only through the page-side command object
// `window.__OVIX_IPC__.invoke(command, args) -> Promise`, and changes only classes and texts
// (the page's CSP admits no inline style beyond the nonce'd style sheet).

const SERVICE_ORIGIN = "__OVIX_SERVICE_ORIGIN__";
const MIN_START_DELAY_MS = 420;
const STATUS_STEP_MS = 1400;
const STATUS_FADE_MS = 200;
const STATUS_MESSAGES = ["Starting Ovix…", "Connecting…", "Loading your workspace…", "Almost ready…"];
const DEFAULT_SUBTITLE =
  "Check your internet connection and try again. Ovix will reconnect automatically when you are back online.";
const RUNTIME_UNAVAILABLE = "Desktop runtime is unavailable.";
const UNREACHABLE = "Unable to reach Ovix.";
const WINDOW_LABEL = "main";

const startedAt = performance.now();
const $ = (id) => document.getElementById(id);
const loader = $("loader");
const statusLabel = $("status-label");
const offlinePanel = $("offline-panel");
const offlineTitle = $("offline-title");
const offlineSubtitle = $("offline-subtitle");
const retryButton = $("retry");
const openWebButton = $("open-web");
const metaLine = $("meta");
const dragArea = $("drag-area");

const ipc = window.__OVIX_IPC__ && typeof window.__OVIX_IPC__.invoke === "function" ? window.__OVIX_IPC__ : null;
const desktop = window.__OVIX_DESKTOP__ || null;
const reducedMotion =
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

if (desktop && typeof desktop.os === "string") {
  document.documentElement.dataset.desktopOs = desktop.os;
}
if (metaLine && desktop && typeof desktop.version === "string") {
  metaLine.textContent = "Ovix Desktop " + desktop.version;
}

// ---- window buttons -------------------------------------------------------------------------

function windowCommand(name) {
  if (!ipc) return;
  try {
    Promise.resolve(ipc.invoke("plugin:window|" + name, { label: WINDOW_LABEL })).catch(() => {});
  } catch (_) {
    // a failing window button changes nothing on the page
  }
}

$("win-min")?.addEventListener("click", () => windowCommand("minimize"));
$("win-max")?.addEventListener("click", () => windowCommand("toggle_maximize"));
$("win-close")?.addEventListener("click", () => windowCommand("close"));
dragArea?.addEventListener("dblclick", () => windowCommand("toggle_maximize"));

// ---- status line ----------------------------------------------------------------------------

let cycleTimer = null;
let fadeTimer = null;
let cycleIndex = 0;

function cancelFade() {
  if (fadeTimer !== null) {
    clearTimeout(fadeTimer);
    fadeTimer = null;
  }
}

function setStatus(text) {
  if (!statusLabel) return;
  cancelFade();
  if (reducedMotion) {
    statusLabel.classList.remove("leaving", "entering");
    statusLabel.textContent = text;
    return;
  }
  statusLabel.classList.remove("entering");
  statusLabel.classList.add("leaving");
  fadeTimer = setTimeout(() => {
    fadeTimer = null;
    statusLabel.textContent = text;
    statusLabel.classList.remove("leaving");
    statusLabel.classList.add("entering");
    void statusLabel.offsetWidth; // force layout so the text slides in from below
    statusLabel.classList.remove("entering");
  }, STATUS_FADE_MS);
}

function stopStatusCycle() {
  if (cycleTimer !== null) {
    clearInterval(cycleTimer);
    cycleTimer = null;
  }
  // a pending cross-fade belongs to the stopped cycle: it must not land later
  cancelFade();
}

function startStatusCycle() {
  stopStatusCycle();
  cycleIndex = 0;
  if (statusLabel) {
    statusLabel.classList.remove("leaving", "entering");
    statusLabel.textContent = STATUS_MESSAGES[0];
  }
  cycleTimer = setInterval(() => {
    cycleIndex += 1;
    setStatus(STATUS_MESSAGES[cycleIndex]);
    if (cycleIndex >= STATUS_MESSAGES.length - 1) {
      clearInterval(cycleTimer);
      cycleTimer = null;
    }
  }, STATUS_STEP_MS);
}

// ---- loading and offline states -------------------------------------------------------------

function showLoader() {
  loader?.classList.remove("hidden");
  offlinePanel?.classList.remove("visible");
  startStatusCycle();
  if (retryButton) retryButton.disabled = true;
}

function showOffline(reason) {
  stopStatusCycle();
  loader?.classList.add("hidden");
  offlinePanel?.classList.add("visible");
  if (offlineTitle) offlineTitle.textContent = "Unable to reach Ovix";
  // the reason may come from the query: it is text, never markup
  if (offlineSubtitle) {
    offlineSubtitle.textContent = typeof reason === "string" && reason.length > 0 ? reason : DEFAULT_SUBTITLE;
  }
  if (retryButton) retryButton.disabled = false;
}

function isOffline() {
  return !!offlinePanel && offlinePanel.classList.contains("visible");
}

function rejectionText(error) {
  if (error instanceof Error) return error.message; // empty -> default subtitle
  if (typeof error === "string" && error.trim().length > 0) return error;
  return UNREACHABLE;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let attempt = 0;
let firstAttemptDone = false;

async function connect() {
  const first = !firstAttemptDone;
  firstAttemptDone = true;
  const mine = ++attempt;
  showLoader();
  if (!ipc) {
    showOffline(RUNTIME_UNAVAILABLE);
    return;
  }
  if (first) {
    // Timers may fire a hair early against the page clock: check again until the delay has passed.
    for (let wait = MIN_START_DELAY_MS - (performance.now() - startedAt); wait > 0;
         wait = MIN_START_DELAY_MS - (performance.now() - startedAt)) {
      await sleep(wait);
      if (mine !== attempt) return;
    }
  }
  let reply;
  try {
    reply = await ipc.invoke("boot_connect");
  } catch (error) {
    if (mine === attempt) showOffline(rejectionText(error));
    return;
  }
  if (mine !== attempt) return;
  if (reply && reply.ok === true) return; // the program navigates this window to the service
  showOffline(reply && typeof reply.error === "string" ? reply.error : null);
}

retryButton?.addEventListener("click", () => {
  if (retryButton.disabled) return;
  connect();
});

openWebButton?.addEventListener("click", () => {
  if (!ipc) return;
  const url = desktop && typeof desktop.appOrigin === "string" && desktop.appOrigin ? desktop.appOrigin : SERVICE_ORIGIN;
  try {
    Promise.resolve(ipc.invoke("open_external_url", { url })).catch(() => {});
  } catch (_) {
    // nothing to show: the page stays as it is
  }
});

window.addEventListener("online", () => {
  if (isOffline()) connect();
});

// ---- entry ----------------------------------------------------------------------------------

const query = new URLSearchParams(window.location.search);
if (query.get("offline") === "1") {
  firstAttemptDone = true;
  showOffline(query.get("reason"));
} else {
  connect();
}
