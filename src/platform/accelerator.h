#pragma once
// A keyboard combination as it crosses the platform seam: a set of modifiers and exactly one key.
// Texts are read into this form by the shortcut code; backends map it to their own key codes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ovix::platform {

// The modifiers a combination may hold. There is no separate Command key on this system: the
// portable "command or control" name means Ctrl, and the Command key's own names mean Super.
enum class Modifier : std::uint8_t { Ctrl = 1, Shift = 2, Alt = 4, Super = 8 };

// An order-free set of modifiers: "Shift+Ctrl" and "Ctrl+Shift" hold the same set.
class ModifierSet {
 public:
  constexpr ModifierSet() = default;
  constexpr ModifierSet(std::initializer_list<Modifier> modifiers) {
    for (Modifier m : modifiers) bits_ |= static_cast<std::uint8_t>(m);
  }

  constexpr bool has(Modifier m) const { return (bits_ & static_cast<std::uint8_t>(m)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void add(Modifier m) { bits_ |= static_cast<std::uint8_t>(m); }

  friend constexpr bool operator==(ModifierSet, ModifierSet) = default;
  friend constexpr auto operator<=>(ModifierSet, ModifierSet) = default;

 private:
  std::uint8_t bits_ = 0;
};

// One physical key, named after its place on a US keyboard, so a combination means the same key
// whatever layout is active. Every key here has a canonical name (`key_name`) and an X11 keysym.
enum class Key : std::uint8_t {
  // clang-format off
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Space, Enter, Tab, Backspace, Escape, Delete, Insert, Home, End, PageUp, PageDown,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  Minus, Equal, Plus, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote,
  Comma, Period, Slash,
  PrintScreen, Pause, ScrollLock,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
  AudioVolumeUp, AudioVolumeDown, AudioVolumeMute,
  MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
  // clang-format on
};

// Keys are numbered from 0 without gaps; this stays after the last one so a walk over every key
// (name tables, tests) sees a key added at the end.
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::MediaTrackPrevious) + 1;

// The key's canonical name, as keyboard events in pages name it: "KeyA", "Digit1", "ArrowUp",
// "Backquote", "F5", "Space". The one name outside that scheme is "Plus".
std::string_view key_name(Key key);

struct Accelerator {
  ModifierSet modifiers;
  Key key = Key::Space;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
  friend auto operator<=>(const Accelerator&, const Accelerator&) = default;
};

// Canonical text, modifiers in the order Ctrl, Shift, Alt, Super: "Ctrl+Shift+Space".
// It reads back as the same combination; logs and backend error texts use it.
std::string accelerator_text(const Accelerator& accelerator);

}  // namespace ovix::platform
