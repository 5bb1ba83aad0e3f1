/*
 * Builds the four built-in capabilities as aggregates, in the field order of Capability:
 * identifier, local, remote URLs, windows, webviews, permissions. The program's own commands
 * become references through allow_permission_id. Window-shell commands get "core:<module>:" in
 * front of that same id.
 */
#include "context/capabilities.h"

#include "context/permissions.h"

namespace ovix {
namespace {

std::vector<std::string> own(std::initializer_list<std::string_view> commands) {
  std::vector<std::string> out;
  for (const std::string_view c : commands) out.push_back(allow_permission_id(c));
  return out;
}

void add_shell(std::vector<std::string>& out, std::string_view module,
               std::initializer_list<std::string_view> commands) {
  for (const std::string_view c : commands) {
    // Example: module "window" with command "close" gives "core:window:" followed by
    // allow_permission_id("close").
    out.push_back("core:" + std::string(module) + ":" + allow_permission_id(c));
  }
}

}  // namespace

std::vector<Capability> default_capabilities(std::string_view service_origin) {
  const std::string service_pages = std::string(service_origin) + "/*";
  std::vector<Capability> caps;

  // The built-in start page, shown only in "main".
  Capability boot{std::string(CAPABILITY_BOOT), true, {}, {"main"}, {}, own({"boot_connect", "open_external_url"})};
  // Boot is the only local capability and names no remote URL; its grants cover the window label
  // "main" only.
  add_shell(boot.permissions, "event", {"listen", "unlisten"});
  add_shell(boot.permissions, "window", {"close", "is_maximized", "minimize", "start_dragging", "toggle_maximize"});
  caps.push_back(std::move(boot));

  // The service's pages in the main window and in every secondary window.
  Capability main{
      std::string(CAPABILITY_MAIN),
      false,
      {service_pages},
      {"main", "window-*"},
      {},
      own({"cancel_desktop_auth", "check_for_update", "complete_manual_desktop_auth", "get_desktop_info",
           "get_desktop_prefs", "install_update", "notch_get_geometry", "notch_pause_shortcuts", "open_external_url",
           "open_logs_folder", "open_new_window", "reveal_in_folder", "send_native_notification", "set_badge_count",
           "set_desktop_prefs", "set_window_theme", "start_desktop_auth", "toggle_notch_window"})};
  // Main covers windows labelled "main" and every "window-*" label, for service pages only. It is
  // the one capability here that may also emit events.
  add_shell(main.permissions, "event", {"emit", "listen", "unlisten"});
  add_shell(main.permissions, "window",
            {"close", "hide", "is_maximized", "minimize", "set_focus", "set_theme", "set_title", "show",
             "start_dragging", "toggle_maximize"});
  caps.push_back(std::move(main));

  // The service's notch page.
  Capability notch{std::string(CAPABILITY_NOTCH),
                   false,
                   {service_pages},
                   {"notch"},
                   {},
                   own({"get_desktop_info", "get_desktop_prefs", "notch_capture_escape", "notch_capture_screenshot",
                        "notch_focus", "notch_get_geometry", "notch_open_in_app", "notch_open_privacy_settings",
                        "notch_page_failed", "notch_page_ready", "notch_set_hit_rect", "notch_set_open",
                        "open_external_url", "send_native_notification"})};
  add_shell(notch.permissions, "event", {"listen", "unlisten"});
  caps.push_back(std::move(notch));

  // The service's area-selection overlay page.
  Capability overlay{std::string(CAPABILITY_OVERLAY),
                     false,
                     {service_pages},
                     {"overlay"},
                     {},
                     own({"get_desktop_info", "get_desktop_prefs", "overlay_cancel", "overlay_finish_area",
                          "overlay_flash_done", "overlay_frozen_image"})};
  add_shell(overlay.permissions, "event", {"listen", "unlisten"});
  caps.push_back(std::move(overlay));

  // Each capability here names a caller and a window, as build_command_access_table requires. Each
  // permission reference must resolve there, or the whole build fails.
  return caps;
}

}  // namespace ovix
