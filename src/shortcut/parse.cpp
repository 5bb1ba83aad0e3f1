/*
 * Turns accelerator text such as "Ctrl+Shift+K" into a platform Accelerator, and judges whether a
 * user's shortcut would take a key used in typing. Parsing trims the text, splits it on "+", and
 * reads every part but the last as a modifier and the last as the key. Both lookups ignore ASCII
 * case and use tables built on first use. check_user_shortcut accepts a shortcut that has Ctrl,
 * Alt or Super, or whose key is on the never-typing list.
 */
#include "shortcut/parse.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace ovix::shortcut {
namespace {

using platform::Key;
using platform::Modifier;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Used for runs of keys that lie next to each other in Key, such as KeyA through KeyZ, Digit0
// through Digit9 and Numpad0 through Numpad9.
Key key_at(Key first, int offset) { return static_cast<Key>(static_cast<int>(first) + offset); }

// Every name a key answers to, in lower case: its canonical name and the short names.
std::unordered_map<std::string, Key> build_key_names() {
  std::unordered_map<std::string, Key> names;
  for (std::size_t i = 0; i < platform::kKeyCount; ++i) {
    const auto key = static_cast<Key>(i);
    // Canonical names go in first. emplace keeps the first entry for a name, so a later short name
    // with the same spelling never replaces one.
    names.emplace(ascii_lower(platform::key_name(key)), key);
  }
  // Adds "a" to "z" for the letter keys, then "0" to "9" and "num0" to "num9" for the digit and
  // keypad keys.
  for (int i = 0; i < 26; ++i) names.emplace(std::string(1, static_cast<char>('a' + i)), key_at(Key::KeyA, i));
  for (int i = 0; i < 10; ++i) {
    names.emplace(std::string(1, static_cast<char>('0' + i)), key_at(Key::Digit0, i));
    names.emplace("num" + std::to_string(i), key_at(Key::Numpad0, i));
  }
  const std::pair<const char*, Key> short_names[] = {
      {"return", Key::Enter},
      {"esc", Key::Escape},
      {"del", Key::Delete},
      {"up", Key::ArrowUp},
      {"down", Key::ArrowDown},
      {"left", Key::ArrowLeft},
      {"right", Key::ArrowRight},
      {"-", Key::Minus},
      {"=", Key::Equal},
      {"+", Key::Plus},
      {"[", Key::BracketLeft},
      {"]", Key::BracketRight},
      {"\\", Key::Backslash},
      {";", Key::Semicolon},
      {"'", Key::Quote},
      {"`", Key::Backquote},
      {",", Key::Comma},
      {".", Key::Period},
      {"/", Key::Slash},
      {"numadd", Key::NumpadAdd},
      {"numsub", Key::NumpadSubtract},
      {"nummult", Key::NumpadMultiply},
      {"numdiv", Key::NumpadDivide},
      {"numdec", Key::NumpadDecimal},
      {"volumeup", Key::AudioVolumeUp},
      {"volumedown", Key::AudioVolumeDown},
      {"volumemute", Key::AudioVolumeMute},
      {"medianexttrack", Key::MediaTrackNext},
      {"mediaprevioustrack", Key::MediaTrackPrevious},
  };
  for (const auto& [name, key] : short_names) names.emplace(name, key);
  return names;
}

std::optional<Key> key_named(const std::string& lower) {
  // The table is built on the first call; later calls only look the name up.
  static const std::unordered_map<std::string, Key> names = build_key_names();
  if (auto it = names.find(lower); it != names.end()) return it->second;
  return std::nullopt;
}

std::optional<Modifier> modifier_named(const std::string& lower) {
  // Several spellings share one modifier: "cmdorctrl" and "commandorcontrol" map to Ctrl, while
  // "cmd", "command" and "meta" map to Super.
  static const std::pair<std::string_view, Modifier> names[] = {
      {"ctrl", Modifier::Ctrl},      {"control", Modifier::Ctrl},
      {"cmdorctrl", Modifier::Ctrl}, {"commandorcontrol", Modifier::Ctrl},
      {"shift", Modifier::Shift},    {"alt", Modifier::Alt},
      {"option", Modifier::Alt},     {"super", Modifier::Super},
      {"meta", Modifier::Super},     {"cmd", Modifier::Super},
      {"command", Modifier::Super},
  };
  for (const auto& [name, modifier] : names) {
    if (name == lower) return modifier;
  }
  return std::nullopt;
}

// Empty parts are kept. "Ctrl++A" splits into "Ctrl", "" and "A", and the caller rejects the empty
// name. Text with no "+" gives one part.
std::vector<std::string_view> split_on_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto plus = text.find('+');
    parts.push_back(trim_white_space(text.substr(0, plus)));
    if (plus == std::string_view::npos) return parts;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace

Result<platform::Accelerator> parse_shortcut(std::string_view raw) {
  // Length is checked before anything else, so over-long text is only echoed in the error and
  // never parsed.
  if (raw.size() > kMaxAcceleratorBytes) {
    return fail(
        ovix::format("an accelerator text has at most {} bytes: `{}`", kMaxAcceleratorBytes, echo_outside_text(raw)));
  }
  // Errors quote the text as the page gave it, made safe to show.
  const std::string text = echo_outside_text(raw);
  const std::string_view trimmed = trim_white_space(raw);
  if (trimmed.empty()) return fail("empty accelerator");

  // A final "+" alone, or right after a separating "+", is the "+" key: "+", "Ctrl++".
  std::vector<std::string_view> parts;
  std::string_view key_part;
  // Examples: "Ctrl++" has before_last "Ctrl+", which ends in "+", so the key is "+" and the
  // modifiers come from "Ctrl". "+" alone leaves before_last empty and no modifiers. "Ctrl+A+" has
  // before_last "Ctrl+A", so it is split normally.
  const std::string_view before_last = trim_white_space(trimmed.substr(0, trimmed.size() - 1));
  if (trimmed.back() == '+' && (before_last.empty() || before_last.back() == '+')) {
    key_part = trimmed.substr(trimmed.size() - 1);
    if (!before_last.empty()) parts = split_on_plus(before_last.substr(0, before_last.size() - 1));
  } else {
    parts = split_on_plus(trimmed);
    // split_on_plus always returns at least one part, so back and pop_back are safe here.
    key_part = parts.back();
    parts.pop_back();
  }

  platform::Accelerator accelerator;
  for (std::string_view part : parts) {
    if (part.empty()) return fail(ovix::format("empty name between \"+\" in `{}`", text));
    const std::string lower = ascii_lower(part);
    if (auto modifier = modifier_named(lower)) {
      if (accelerator.modifiers.has(*modifier)) {
        return fail(ovix::format("modifier `{}` given twice in `{}`", echo_outside_text(part), text));
      }
      accelerator.modifiers.add(*modifier);
      continue;
    }
    // A known key name appears before the last part. If the last part is a modifier, the order is
    // wrong, as in "A+Ctrl"; otherwise two keys were given, as in "Ctrl+A+B".
    if (key_named(lower)) {
      if (modifier_named(ascii_lower(key_part))) {
        return fail(ovix::format("the key `{}` must come after the modifiers in `{}`", echo_outside_text(part), text));
      }
      return fail(ovix::format("more than one key in `{}`", text));
    }
    return fail(ovix::format("unknown modifier `{}` in `{}`", echo_outside_text(part), text));
  }

  const std::string lower = ascii_lower(key_part);
  // "Ctrl+Shift" lands here, because its last part is a modifier and so there is no key.
  if (key_part.empty() || modifier_named(lower)) return fail(ovix::format("no key in `{}`", text));
  auto key = key_named(lower);
  if (!key) return fail(ovix::format("unknown key `{}` in `{}`", echo_outside_text(key_part), text));
  accelerator.key = *key;
  return accelerator;
}

bool key_never_types(Key key) {
  // Every other key types or works on what is typed: letters, digits, marks, the keypad, Space,
  // Enter, Tab, the arrows, Home, Delete, Escape... A key added later counts as one of those
  // until it is listed here.
  // clang-format off
  constexpr Key never_type[] = {
      Key::F1, Key::F2, Key::F3, Key::F4, Key::F5, Key::F6, Key::F7, Key::F8,
      Key::F9, Key::F10, Key::F11, Key::F12, Key::F13, Key::F14, Key::F15, Key::F16,
      Key::F17, Key::F18, Key::F19, Key::F20, Key::F21, Key::F22, Key::F23, Key::F24,
      Key::PrintScreen, Key::Pause, Key::ScrollLock,
      Key::AudioVolumeUp, Key::AudioVolumeDown, Key::AudioVolumeMute,
      Key::MediaPlayPause, Key::MediaStop, Key::MediaTrackNext, Key::MediaTrackPrevious,
  };
  // clang-format on
  return std::find(std::begin(never_type), std::end(never_type), key) != std::end(never_type);
}

Status check_user_shortcut(const platform::Accelerator& accelerator) {
  using platform::Modifier;
  const auto& m = accelerator.modifiers;
  // Examples: "Alt+A" and "Shift+F5" pass, while "Shift+A" fails because Shift alone still leaves
  // A typing.
  if (m.has(Modifier::Ctrl) || m.has(Modifier::Alt) || m.has(Modifier::Super)) return ok_status();
  if (key_never_types(accelerator.key)) return ok_status();
  return fail(ovix::format("{} has no Ctrl, Alt or Super, and {} is a key used in typing or editing text",
                           platform::accelerator_text(accelerator), platform::key_name(accelerator.key)));
}

}  // namespace ovix::shortcut
