#include "core/init_script.h"

#include "base/json.h"
#include "core/build_info.h"
#include "config/url_rules.h"

namespace ovix::core {

const char* window_kind_name(WindowKind kind) {
  switch (kind) {
    case WindowKind::Main: return "main";
    case WindowKind::Secondary: return "secondary";
    case WindowKind::Notch: return "notch";
    case WindowKind::Overlay: return "overlay";
  }
  return "main";
}

const char* top_inset(WindowKind kind) {
  return kind == WindowKind::Notch || kind == WindowKind::Overlay ? "0px" : "36px";
}

std::string desktop_global_to_json(const DesktopGlobal& global) {
  // Keys in byte-wise order; the JSON object keeps them that way.
  json::Json value = json::Json::object();
  value["appOrigin"] = global.app_origin;
  value["arch"] = global.arch;
  value["installId"] = global.install_id ? json::Json(*global.install_id) : json::Json(nullptr);
  value["isDev"] = global.is_dev;
  value["os"] = global.os;
  value["version"] = global.version;
  value["windowKind"] = global.window_kind;
  return json::dump(value);
}

std::string render_init_script(const DesktopGlobal& global, WindowKind kind) {
  // Every value but the JSON object is one of our own fixed words, so no page-controlled text can
  // reach the script.
  const std::string os = global.os;
  const std::string kind_word = window_kind_name(kind);
  const std::string inset = top_inset(kind);
  std::string s;
  s += "(function () {\n";
  s += "  try {\n";
  s += "    Object.defineProperty(window, \"__OVIX_DESKTOP__\", {\n";
  s += "      value: Object.freeze(" + desktop_global_to_json(global) + "),\n";
  s += "      writable: false,\n";
  s += "      configurable: false,\n";
  s += "      enumerable: true\n";
  s += "    });\n";
  s += "    var mark = function () {\n";
  s += "      var root = document.documentElement;\n";
  s += "      if (!root) return;\n";
  s += "      root.dataset.runtime = \"desktop\";\n";
  s += "      root.dataset.desktopOs = \"" + os + "\";\n";
  s += "      root.dataset.desktopWindow = \"" + kind_word + "\";\n";
  s += "      root.dataset.home = \"app\";\n";
  s += "      root.style.setProperty(\"--desktop-top-inset\", \"" + inset + "\");\n";
  s += "      root.classList.add(\"" + std::string(kDesktopDocumentClass) + "\");\n";
  s += "    };\n";
  s += "    mark();\n";
  s += "    if (document.readyState === \"loading\") {\n";
  s += "      document.addEventListener(\"DOMContentLoaded\", mark, { once: true });\n";
  s += "    }\n";
  s += "  } catch (e) {}\n";
  s += "})();\n";
  return s;
}

std::string desktop_init_script(const App& app, WindowKind kind) {
  DesktopGlobal global;
  global.app_origin = config::service_origin_text();
  global.arch = host_arch_word();
  global.install_id = app.install_id();
  global.is_dev = false;
  global.os = std::string(kOsWord);
  global.version = app.version();
  global.window_kind = window_kind_name(kind);
  return render_init_script(global, kind);
}

}  // namespace ovix::core
