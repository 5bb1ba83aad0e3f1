/*
 * Tells the user's own windows apart from the rest by their labels, and brings the main window
 * back to the front with three requests in turn: unminimise, show, focus.
 */
#include "core/windows.h"

namespace ovix::core {

bool is_app_window_label(std::string_view label) {
  return label == kMainLabel || label.starts_with(kSecondaryLabelPrefix);
}

void show_main_window(const App& app) { show_main_window(app.platform()); }

void show_main_window(platform::Platform& host) {
  auto& windows = host.windows();
  // A missing main window ends this quietly, and the outcome of each request is ignored.
  if (!windows.exists(kMainLabel)) return;
  (void)windows.request(kMainLabel, platform::request::Unminimize{});
  (void)windows.request(kMainLabel, platform::request::Show{});
  (void)windows.request(kMainLabel, platform::request::Focus{});
}

}  // namespace ovix::core
