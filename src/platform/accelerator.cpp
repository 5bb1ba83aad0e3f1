#include "platform/accelerator.h"

#include <utility>

namespace ovix::platform {

std::string_view key_name(Key key) {
  // Every enumerator is spelled as its canonical name; the switch has no default so that a key
  // added without a name does not build. The list is laid out by hand: the formatter cannot settle
  // on a layout for a run of macro calls.
  // clang-format off
#define K(name) \
  case Key::name: \
    return #name;
  switch (key) {
    K(KeyA) K(KeyB) K(KeyC) K(KeyD) K(KeyE) K(KeyF) K(KeyG) K(KeyH) K(KeyI) K(KeyJ) K(KeyK) K(KeyL)
    K(KeyM) K(KeyN) K(KeyO) K(KeyP) K(KeyQ) K(KeyR) K(KeyS) K(KeyT) K(KeyU) K(KeyV) K(KeyW) K(KeyX)
    K(KeyY) K(KeyZ) K(Digit0) K(Digit1) K(Digit2) K(Digit3) K(Digit4) K(Digit5) K(Digit6) K(Digit7)
    K(Digit8) K(Digit9) K(F1) K(F2) K(F3) K(F4) K(F5) K(F6) K(F7) K(F8) K(F9) K(F10) K(F11) K(F12)
    K(F13) K(F14) K(F15) K(F16) K(F17) K(F18) K(F19) K(F20) K(F21) K(F22) K(F23) K(F24) K(Space)
    K(Enter) K(Tab) K(Backspace) K(Escape) K(Delete) K(Insert) K(Home) K(End) K(PageUp) K(PageDown)
    K(ArrowUp) K(ArrowDown) K(ArrowLeft) K(ArrowRight) K(Minus) K(Equal) K(Plus) K(BracketLeft)
    K(BracketRight) K(Backslash) K(Semicolon) K(Quote) K(Backquote) K(Comma) K(Period) K(Slash)
    K(PrintScreen) K(Pause) K(ScrollLock) K(Numpad0) K(Numpad1) K(Numpad2) K(Numpad3) K(Numpad4)
    K(Numpad5) K(Numpad6) K(Numpad7) K(Numpad8) K(Numpad9) K(NumpadAdd) K(NumpadSubtract)
    K(NumpadMultiply) K(NumpadDivide) K(NumpadDecimal) K(NumpadEnter) K(AudioVolumeUp)
    K(AudioVolumeDown) K(AudioVolumeMute) K(MediaPlayPause) K(MediaStop) K(MediaTrackNext)
    K(MediaTrackPrevious)
  }
#undef K
  // clang-format on
  return "?";  // not reached for a declared key
}

std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  const std::pair<Modifier, std::string_view> order[] = {
      {Modifier::Ctrl, "Ctrl"}, {Modifier::Shift, "Shift"}, {Modifier::Alt, "Alt"}, {Modifier::Super, "Super"}};
  for (const auto& [modifier, name] : order) {
    if (!accelerator.modifiers.has(modifier)) continue;
    text += name;
    text += '+';
  }
  text += key_name(accelerator.key);
  return text;
}

}  // namespace ovix::platform
