#pragma once
// The program's own page commands: the one list that the permission table, the capabilities
// and the dispatcher all use.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace ovix {

// The 32 command names, in byte order.
inline constexpr std::array<std::string_view, 32> OWN_COMMAND_NAMES = {
    "boot_connect",
    "cancel_desktop_auth",
    "check_for_update",
    "complete_manual_desktop_auth",
    "get_desktop_info",
    "get_desktop_prefs",
    "install_update",
    "notch_capture_escape",
    "notch_capture_screenshot",
    "notch_focus",
    "notch_get_geometry",
    "notch_open_in_app",
    "notch_open_privacy_settings",
    "notch_page_failed",
    "notch_page_ready",
    "notch_pause_shortcuts",
    "notch_set_hit_rect",
    "notch_set_open",
    "open_external_url",
    "open_logs_folder",
    "open_new_window",
    "overlay_cancel",
    "overlay_finish_area",
    "overlay_flash_done",
    "overlay_frozen_image",
    "reveal_in_folder",
    "send_native_notification",
    "set_badge_count",
    "set_desktop_prefs",
    "set_window_theme",
    "start_desktop_auth",
    "toggle_notch_window",
};

// Shortest and longest own command name, in bytes (the dispatcher refuses other lengths at once).
inline constexpr std::size_t OWN_COMMAND_NAME_MIN_LENGTH = 11;
inline constexpr std::size_t OWN_COMMAND_NAME_MAX_LENGTH = 28;

// True when `name` is one of the 32 own commands, compared byte for byte.
constexpr bool is_own_command(std::string_view name) {
  if (name.size() < OWN_COMMAND_NAME_MIN_LENGTH || name.size() > OWN_COMMAND_NAME_MAX_LENGTH) return false;
  return std::binary_search(OWN_COMMAND_NAMES.begin(), OWN_COMMAND_NAMES.end(), name);
}

static_assert(std::is_sorted(OWN_COMMAND_NAMES.begin(), OWN_COMMAND_NAMES.end()),
              "OWN_COMMAND_NAMES must be in byte order: \"_\" sorts before every lowercase letter");
static_assert(std::adjacent_find(OWN_COMMAND_NAMES.begin(), OWN_COMMAND_NAMES.end()) == OWN_COMMAND_NAMES.end(),
              "OWN_COMMAND_NAMES holds a name twice");
static_assert(std::all_of(OWN_COMMAND_NAMES.begin(), OWN_COMMAND_NAMES.end(),
                          [](std::string_view n) {
                            return n.size() >= OWN_COMMAND_NAME_MIN_LENGTH && n.size() <= OWN_COMMAND_NAME_MAX_LENGTH;
                          }),
              "an own command name is longer than OWN_COMMAND_NAME_MAX_LENGTH or shorter than "
              "OWN_COMMAND_NAME_MIN_LENGTH: move that bound to the new name's length");

}  // namespace ovix
