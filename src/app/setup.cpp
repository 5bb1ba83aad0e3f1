#include "app/setup.h"

#include "app/deep_links.h"
#include "app/tray.h"
#include "app/windows.h"
#include "base/format.h"
#include "base/log.h"
#include "notch/notch_api.h"

namespace ovix::app {

DesktopPrefs load_desktop_prefs(platform::Platform& platform) {
  auto store = platform.stores().open(kPrefsStoreName);
  if (!store) return default_desktop_prefs();
  auto stored = (*store)->get(kPrefsKey);
  if (!stored) return default_desktop_prefs();
  auto prefs = read_stored_desktop_prefs(*stored);
  return prefs ? std::move(prefs).value() : default_desktop_prefs();
}

Status setup_app(const App& app) {
  auto& platform = app.platform();
  const DesktopPrefs prefs = load_desktop_prefs(platform);
  app.manage(new_app_state(clone_desktop_prefs(prefs), platform.clock().now()));

  if (auto tray = create_tray(app); !tray) return tray;
  if (auto main_window = create_main_window(app); !main_window) return main_window;

  if (auto notch_window = notch::create_notch_window(app); !notch_window) {
    log_warning(log_target::lib, ovix::format("notch window failed: {}", notch_window.error()));
  } else {
    notch::apply_notch_prefs(app, prefs);
    notch::start_notch_threads(app);
    notch::precreate_overlay(app);
  }

  if (auto shortcuts = notch::register_shortcuts(app, prefs); !shortcuts) {
    log_warning(log_target::lib, ovix::format("global shortcut registration skipped: {}", shortcuts.error()));
  }

  install_deep_link_listener(app);
  if (auto urls = platform.deep_links().startup_urls()) {
    for (const auto& url : *urls) handle_deep_link(app, url);
  }
  return ok_status();
}

}  // namespace ovix::app
