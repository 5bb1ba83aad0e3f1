#pragma once
// The user's preferences: 21 fields, their defaults, and their JSON forms.
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/platform.h"

namespace ovix::core {

struct DesktopPrefs {
  bool launch_at_login = false;
  bool minimize_to_tray = true;
  bool native_notifications = true;
  bool auto_check_updates = true;
  bool notch_enabled = true;
  std::string notch_shortcut = "CmdOrCtrl+Shift+Space";
  std::string notch_voice_shortcut;
  std::string notch_voice_send = "send";
  bool notch_sounds = true;
  bool notch_capture_glow = true;
  std::string notch_capture_shortcut;
  bool notch_open_on_hover = true;
  std::string notch_hover_delay = "normal";
  std::string notch_display = "cursor";
  std::string notch_resting = "lip";
  std::string notch_width = "normal";
  std::string notch_answer_height = "normal";
  std::string notch_default_mode = "auto";
  bool notch_show_jobs = true;
  bool notch_hide_in_fullscreen = true;
  bool notch_hide_from_capture = false;

  friend bool operator==(const DesktopPrefs&, const DesktopPrefs&) = default;
};

DesktopPrefs default_desktop_prefs();
DesktopPrefs clone_desktop_prefs(const DesktopPrefs& prefs);

// Compact JSON text, keys in declaration order (command replies and "notch:prefs").
std::string desktop_prefs_to_json(const DesktopPrefs& prefs);
// A JSON object for the store; its keys come out sorted when written.
json::Json desktop_prefs_to_value(const DesktopPrefs& prefs);

// Reads a record from an object (key by key; unknown keys ignored, absent keys defaulted) or from
// an array (fields in declaration order, missing trailing fields defaulted). The error is the
// JSON reader's text.
Result<DesktopPrefs> read_stored_desktop_prefs(const json::Json& value);

// Where the record is kept: the key "prefs" of the store file "desktop-prefs.json".
inline constexpr const char* kPrefsStoreName = "desktop-prefs.json";
inline constexpr const char* kPrefsKey = "prefs";

// The stored preferences, or the defaults when the store, the key or the record is unusable.
DesktopPrefs load_desktop_prefs(platform::Platform& platform);

}  // namespace ovix::core
