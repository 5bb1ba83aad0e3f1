/*
 * Runs the start-up sequence once the loop is ready. It loads preferences into fresh shared state
 * and lends the shell callbacks, then builds the tray, main window, notch panel, overlay and
 * shortcuts, and finally installs the link listener and handles start-up links. State and shell
 * services are in place before any window or listener that reads them is built.
 */
#include "app/setup.h"

#include "app/deep_links.h"
#include "app/tray.h"
#include "app/windows.h"
#include "base/format.h"
#include "base/log.h"
#include "notch/panel.h"
#include "notch/window.h"
#include "overlay/window.h"
#include "shortcut/commands.h"
#include "shortcut/registration.h"

namespace ovix::app {

Status setup_app(const core::App& app) {
  auto& platform = app.platform();
  const core::DesktopPrefs prefs = core::load_desktop_prefs(platform);
  // The loaded preferences are cloned into the state; the original copy stays here for the notch
  // and shortcut steps below.
  app.manage(core::new_app_state(core::clone_desktop_prefs(prefs), platform.clock().now()));
  app.lend_shell(core::ShellServices{
      [](const core::App& on, std::string_view path) { return open_secondary_window(on, path); },
      [](const core::App& on) { refresh_tray_icon(on); },
      [](const core::App& on) { shortcut::notch_capture_escape(on, false); },
  });

  if (auto tray = create_tray(app); !tray) return tray;
  if (auto main_window = create_main_window(app); !main_window) return main_window;

  // A notch failure is only logged, and the notch preferences, notch threads and pre-created
  // overlay are all skipped with it.
  if (auto notch_window = notch::create_notch_window(app); !notch_window) {
    log_warning(log_target::lib, ovix::format("notch window failed: {}", notch_window.error()));
  } else {
    notch::apply_notch_prefs(app, prefs);
    notch::start_notch_threads(app);
    overlay::precreate_overlay(app);
  }

  if (auto shortcuts = shortcut::register_shortcuts(app, prefs); !shortcuts) {
    log_warning(log_target::lib, ovix::format("global shortcut registration skipped: {}", shortcuts.error()));
  }

  install_deep_link_listener(app);
  if (auto urls = platform.deep_links().startup_urls()) {
    // Links given at start are handled after the main window exists, so a link that navigates has
    // a window to act on.
    for (const auto& url : *urls) handle_deep_link(app, url);
  }
  return ok_status();
}

}  // namespace ovix::app
