#pragma once
// The notch panel's three preference shortcuts as one set: which texts take part, when two texts
// name the same combination, and how a text is shown to the user.
#include <string>
#include <string_view>
#include <vector>

namespace ovix::shortcut {

// Registered only while the notch page is capturing; never part of the set.
inline constexpr std::string_view kEscapeAccelerator = "Escape";

// The set in effect: each text trimmed, empty when that key has no shortcut.
struct NotchShortcuts {
  std::string notch;
  std::string voice;  // the talk key
  std::string capture;

  friend bool operator==(const NotchShortcuts&, const NotchShortcuts&) = default;
};

// The preferences the set comes from: `notchEnabled`, `notchShortcut`, `notchVoiceShortcut`
// and `notchCaptureShortcut`. The texts are read during the call only.
struct ShortcutPrefs {
  bool notch_enabled = true;
  std::string_view notch_shortcut;
  std::string_view notch_voice_shortcut;
  std::string_view notch_capture_shortcut;
};

// Nothing while the notch is switched off. A talk key that names the notch key's combination is
// dropped, and a capture key that names either of them: the notch key wins over the talk key,
// both over the capture key.
NotchShortcuts shortcuts_from_prefs(const ShortcutPrefs& prefs);

// Two texts name the same shortcut when both read as combinations and those are equal
// ("Ctrl+Shift+Space", " cmdorctrl+SHIFT+space "). When either cannot be read, they are the same
// only when equal byte for byte up to the case of ASCII letters.
bool same_shortcut(std::string_view a, std::string_view b);

// Whether some entry of the list is the same shortcut as the text; empty entries are skipped.
bool shortcut_in_list(const std::vector<std::string>& list, std::string_view text);

// The text as the user is shown it: every "CmdOrCtrl", spelled exactly so, becomes "Ctrl".
std::string shortcut_display_text(std::string_view accelerator);

// Why a shortcut of the set did not register, whatever the facility's reason, for the page that
// changed the preferences: "{} is already used by another app or by your system. Pick another
// shortcut." with the display text, echoed as outside text (control characters escaped, a long text
// cut), since the page wrote it.
std::string shortcut_in_use_text(std::string_view accelerator);

}  // namespace ovix::shortcut
