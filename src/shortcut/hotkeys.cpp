/*
 * Steps the notch and talk keys between up and down using the stored press time, and turns each
 * step into a KeyOutcome with an optional HotkeyEvent. write_hotkey_event writes that event as
 * JSON by hand. The two helpers keep the press time consistent: it is set only by a press while
 * the key is up, and cleared only by a release while it is down.
 */
#include "shortcut/hotkeys.h"

#include <algorithm>

#include "base/json.h"

namespace ovix::shortcut {
namespace {

using platform::ShortcutState;

// Takes the press time out when the key goes up: the time it was held, or none when it was not down.
std::optional<platform::Duration> take_hold(std::optional<platform::Instant>& pressed_at, platform::Instant now) {
  if (!pressed_at) return std::nullopt;
  // A clock reading earlier than the press gives a negative hold. It is clamped to zero, which
  // counts as a tap.
  const platform::Duration held = std::max(now - *pressed_at, platform::Duration::zero());
  pressed_at.reset();
  return held;
}

// Records the press when the key was up; false for a press while it is already down.
bool record_press(std::optional<platform::Instant>& pressed_at, platform::Instant now) {
  if (pressed_at) return false;
  pressed_at = now;
  return true;
}

}  // namespace

HotkeyEvent HotkeyEvent::pressed(HotkeyKey key) { return HotkeyEvent{key, ShortcutState::Pressed, {}, {}}; }

HotkeyEvent HotkeyEvent::released(HotkeyKey key, platform::Duration held) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(held).count();
  // Example: a hold of 259.9 ms is a tap with heldMs 259. A hold of exactly 260 ms is not a tap.
  return HotkeyEvent{key, ShortcutState::Released, held < kTapLimit,
                     static_cast<std::uint64_t>(std::max<decltype(ms)>(ms, 0))};
}

std::string write_hotkey_event(const HotkeyEvent& event) {
  std::string out = "{\"key\":";
  out += json::quote(event.key == HotkeyKey::Notch ? "notch" : "voice");
  out += ",\"state\":";
  out += json::quote(event.state == ShortcutState::Pressed ? "pressed" : "released");
  if (event.tap) {
    out += ",\"tap\":";
    out += *event.tap ? "true" : "false";
  }
  if (event.held_ms) {
    out += ",\"heldMs\":";
    out += std::to_string(*event.held_ms);
  }
  out += '}';
  return out;
}

KeyOutcome step_notch_key(std::optional<platform::Instant>& pressed_at, ShortcutState state, bool voice_exists,
                          platform::Instant now) {
  KeyOutcome outcome;
  if (state == ShortcutState::Pressed) {
    // With a talk key set, the press is still recorded so that its release can toggle the panel,
    // but nothing is shown or reported.
    if (!record_press(pressed_at, now) || voice_exists) return outcome;
    outcome.show_panel = true;
    outcome.event = HotkeyEvent::pressed(HotkeyKey::Notch);
    return outcome;
  }
  const auto held = take_hold(pressed_at, now);
  if (!held) return outcome;
  if (voice_exists) {
    outcome.toggle_panel = true;
    return outcome;
  }
  outcome.event = HotkeyEvent::released(HotkeyKey::Notch, *held);
  // released always sets tap, so the panel toggles exactly when the hold was shorter than
  // kTapLimit.
  outcome.toggle_panel = *outcome.event->tap;
  return outcome;
}

KeyOutcome step_voice_key(std::optional<platform::Instant>& pressed_at, ShortcutState state, platform::Instant now) {
  KeyOutcome outcome;
  if (state == ShortcutState::Pressed) {
    if (!record_press(pressed_at, now)) return outcome;
    outcome.show_panel = true;
    outcome.event = HotkeyEvent::pressed(HotkeyKey::Voice);
    return outcome;
  }
  // A release with no recorded press produces an empty outcome.
  if (const auto held = take_hold(pressed_at, now)) outcome.event = HotkeyEvent::released(HotkeyKey::Voice, *held);
  return outcome;
}

}  // namespace ovix::shortcut
