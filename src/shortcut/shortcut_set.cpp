/*
 * Builds the notch set from the preferences, tells when two shortcut texts name the same
 * combination, and makes the text the user is shown. shortcuts_from_prefs trims each text and asks
 * shortcut_in_list whether it repeats a key placed earlier; shortcut_in_list asks same_shortcut,
 * which compares parsed combinations and falls back to a case-folded text comparison.
 */
#include "shortcut/shortcut_set.h"

#include "base/format.h"
#include "base/text.h"
#include "shortcut/parse.h"

namespace ovix::shortcut {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only ASCII A to Z fold, so non-ASCII bytes must match exactly.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

NotchShortcuts shortcuts_from_prefs(const ShortcutPrefs& prefs) {
  NotchShortcuts set;
  if (!prefs.notch_enabled) return set;
  set.notch = std::string(trim_white_space(prefs.notch_shortcut));
  set.voice = std::string(trim_white_space(prefs.notch_voice_shortcut));
  // Example: notch "Ctrl+Shift+Space" and talk " cmdorctrl+SHIFT+space " parse equal, so the talk
  // key is cleared.
  if (!set.voice.empty() && shortcut_in_list({set.notch}, set.voice)) set.voice.clear();
  set.capture = std::string(trim_white_space(prefs.notch_capture_shortcut));
  // A talk key cleared above is empty, and shortcut_in_list skips empty entries, so the capture
  // key is then checked against the notch key only.
  if (!set.capture.empty() && shortcut_in_list({set.notch, set.voice}, set.capture)) set.capture.clear();
  return set;
}

bool same_shortcut(std::string_view a, std::string_view b) {
  auto parsed_a = parse_shortcut(a);
  auto parsed_b = parse_shortcut(b);
  // The text comparison is used only when at least one side fails to parse.
  if (parsed_a && parsed_b) return *parsed_a == *parsed_b;
  return equal_ignoring_ascii_case(a, b);
}

bool shortcut_in_list(const std::vector<std::string>& list, std::string_view text) {
  for (const auto& entry : list) {
    if (!entry.empty() && same_shortcut(entry, text)) return true;
  }
  return false;
}

std::string shortcut_display_text(std::string_view accelerator) {
  constexpr std::string_view from = "CmdOrCtrl";
  std::string shown;
  // Example: "CmdOrCtrl+Shift+K" becomes "Ctrl+Shift+K". The search is case-sensitive, so
  // "cmdorctrl" stays as written. On the last pass, substr(0, npos) appends the rest before
  // returning.
  for (;;) {
    const auto at = accelerator.find(from);
    shown += accelerator.substr(0, at);
    if (at == std::string_view::npos) return shown;
    shown += "Ctrl";
    accelerator.remove_prefix(at + from.size());
  }
}

std::string shortcut_in_use_text(std::string_view accelerator) {
  // The text comes from a page: a NUL must not cut the message, nor a huge text swell it.
  return ovix::format("{} is already used by another app or by your system. Pick another shortcut.",
                      echo_outside_text(shortcut_display_text(accelerator)));
}

}  // namespace ovix::shortcut
