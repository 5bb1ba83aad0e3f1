/*
 * Builds the script injected into each page. It gathers the service origin, processor, install id,
 * version and window kind into a DesktopGlobal, serialises it as a JSON object, and fills that and
 * four text values into the slots of the embedded init template. The static_assert checks at
 * compile time that the template's slots match the ones filled here.
 */
#include "core/init_script.h"

#include "base/json.h"
#include "base/script_template.h"
#include "core/build_info.h"
#include "config/url_rules.h"
#include "embedded/core_scripts.h"

namespace ovix::core {

const char* window_kind_name(WindowKind kind) {
  switch (kind) {
    case WindowKind::Main: return "main";
    case WindowKind::Secondary: return "secondary";
    case WindowKind::Notch: return "notch";
    case WindowKind::Overlay: return "overlay";
  }
  // This line is reached only when kind holds a value outside the enumerators; such a value falls
  // back to the main window's name.
  return "main";
}

const char* top_inset(WindowKind kind) {
  return kind == WindowKind::Notch || kind == WindowKind::Overlay ? "0px" : "36px";
}

namespace {

json::Json desktop_global_value(const DesktopGlobal& global) {
  // Keys in byte-wise order; the JSON object keeps them that way.
  json::Json value = json::Json::object();
  value["appOrigin"] = global.app_origin;
  value["arch"] = global.arch;
  // A missing install id is published as JSON null rather than left out, so the key is always
  // present.
  value["installId"] = global.install_id ? json::Json(*global.install_id) : json::Json(nullptr);
  value["isDev"] = global.is_dev;
  value["os"] = global.os;
  value["version"] = global.version;
  value["windowKind"] = global.window_kind;
  return value;
}

}  // namespace

std::string desktop_global_to_json(const DesktopGlobal& global) { return json::dump(desktop_global_value(global)); }

static_assert(script_slots_are(scripts::kInit, {"__FILL_DESKTOP_GLOBAL__", "__FILL_OS__", "__FILL_WINDOW_KIND__",
                                                "__FILL_TOP_INSET__", "__FILL_DOCUMENT_CLASS__"}));

std::string render_init_script(const DesktopGlobal& global, WindowKind kind) {
  return fill_script_template(scripts::kInit, {{"__FILL_DESKTOP_GLOBAL__", desktop_global_value(global)},
                                               {"__FILL_OS__", global.os},
                                               {"__FILL_WINDOW_KIND__", window_kind_name(kind)},
                                               {"__FILL_TOP_INSET__", top_inset(kind)},
                                               {"__FILL_DOCUMENT_CLASS__", kDesktopDocumentClass}});
}

std::string desktop_init_script(const App& app, WindowKind kind) {
  DesktopGlobal global;
  global.app_origin = config::service_origin_text();
  global.arch = host_arch_word();
  // The first call in the process reads or creates the id; every later window gets the same value.
  global.install_id = app.install_id();
  global.is_dev = false;
  global.os = std::string(kOsWord);
  global.version = app.version();
  global.window_kind = window_kind_name(kind);
  return render_init_script(global, kind);
}

}  // namespace ovix::core
