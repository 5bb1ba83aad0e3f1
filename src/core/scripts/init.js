// The script every page of every window gets before its own scripts: it publishes the frozen,
// read-only global __OVIX_DESKTOP__ and marks the document element so that the page's styles can
// adapt to the window. Whatever fails, nothing reaches the page; a global that is already taken
// leaves the document unmarked. The names in capitals that begin with FILL are filled in by the
// program, each with a JSON value: the published record, the operating-system word, the window
// kind, the top inset and the class of a document hosted by the desktop shell.

(function () {
  try {
    Object.defineProperty(window, "__OVIX_DESKTOP__", {
      value: Object.freeze(__FILL_DESKTOP_GLOBAL__),
      writable: false,
      configurable: false,
      enumerable: true
    });
    var mark = function () {
      var root = document.documentElement;
      if (!root) return;
      root.dataset.runtime = "desktop";
      root.dataset.desktopOs = __FILL_OS__;
      root.dataset.desktopWindow = __FILL_WINDOW_KIND__;
      root.dataset.home = "app";
      root.style.setProperty("--desktop-top-inset", __FILL_TOP_INSET__);
      root.classList.add(__FILL_DOCUMENT_CLASS__);
    };
    mark();
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", mark, { once: true });
    }
  } catch (e) {}
})();
