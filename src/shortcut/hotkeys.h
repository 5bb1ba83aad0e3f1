#pragma once
// The notch and talk keys: each press and release moves the key between up and down and says
// what the program does about it. Nothing here touches a window; the caller carries it out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/shortcuts.h"
#include "platform/types.h"

namespace ovix::shortcut {

// A hold shorter than this is a tap; a hold of exactly this long is not.
inline constexpr std::chrono::milliseconds kTapLimit{260};

enum class HotkeyKey { Notch, Voice };

// The payload of "notch:hotkey". `tap` and `held_ms` are present on a release only.
struct HotkeyEvent {
  HotkeyKey key = HotkeyKey::Notch;
  platform::ShortcutState state = platform::ShortcutState::Pressed;
  std::optional<bool> tap;
  std::optional<std::uint64_t> held_ms;  // whole milliseconds, truncated

  static HotkeyEvent pressed(HotkeyKey key);
  static HotkeyEvent released(HotkeyKey key, platform::Duration held);

  friend bool operator==(const HotkeyEvent&, const HotkeyEvent&) = default;
};

// Compact JSON, keys in the order key, state, tap, heldMs; absent ones left out:
// {"key":"voice","state":"released","tap":false,"heldMs":734}.
std::string write_hotkey_event(const HotkeyEvent& event);

// What one press or release asks for, carried out in this order after the press time's lock is
// released: show the panel (without focusing or opening it), toggle it, emit "notch:hotkey" to
// the window "notch".
struct KeyOutcome {
  bool show_panel = false;
  bool toggle_panel = false;
  std::optional<HotkeyEvent> event;

  friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// `pressed_at` is the key's press time: none while the key is up. A press counts only while the
// key is up (a repeated press before the release does nothing) and a release only while it is
// down (a release whose press was forgotten does nothing). `now` is read from the program's clock.
//
// The notch key: with a talk key set it only toggles the panel on release, however long it was
// held, and the page hears nothing of it. Without one, a press shows the panel and a release
// toggles it when it was a tap; both are reported to the page.
KeyOutcome step_notch_key(std::optional<platform::Instant>& pressed_at, platform::ShortcutState state,
                          bool voice_exists, platform::Instant now);

// The talk key: a press shows the panel; both halves are reported to the page, which does the
// talking. It never toggles the panel.
KeyOutcome step_voice_key(std::optional<platform::Instant>& pressed_at, platform::ShortcutState state,
                          platform::Instant now);

}  // namespace ovix::shortcut
