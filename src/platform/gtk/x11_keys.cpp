/*
 * Translates the platform's portable keys and modifier sets into the plain numbers that X11 key
 * grabs use: one keysym per key, chosen by a switch over the keys, and a core modifier mask built
 * bit by bit.
 */
#include "platform/gtk/x11_keys.h"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace ovix::platform::gtk {

// Letters map to lower-case keysyms and digits to the top-row ones; a key that matches no case
// falls out of the switch and gets NoSymbol.
unsigned long x11_keysym(Key key) {
  // clang-format off
  switch (key) {
    case Key::KeyA: return XK_a;
    case Key::KeyB: return XK_b;
    case Key::KeyC: return XK_c;
    case Key::KeyD: return XK_d;
    case Key::KeyE: return XK_e;
    case Key::KeyF: return XK_f;
    case Key::KeyG: return XK_g;
    case Key::KeyH: return XK_h;
    case Key::KeyI: return XK_i;
    case Key::KeyJ: return XK_j;
    case Key::KeyK: return XK_k;
    case Key::KeyL: return XK_l;
    case Key::KeyM: return XK_m;
    case Key::KeyN: return XK_n;
    case Key::KeyO: return XK_o;
    case Key::KeyP: return XK_p;
    case Key::KeyQ: return XK_q;
    case Key::KeyR: return XK_r;
    case Key::KeyS: return XK_s;
    case Key::KeyT: return XK_t;
    case Key::KeyU: return XK_u;
    case Key::KeyV: return XK_v;
    case Key::KeyW: return XK_w;
    case Key::KeyX: return XK_x;
    case Key::KeyY: return XK_y;
    case Key::KeyZ: return XK_z;
    case Key::Digit0: return XK_0;
    case Key::Digit1: return XK_1;
    case Key::Digit2: return XK_2;
    case Key::Digit3: return XK_3;
    case Key::Digit4: return XK_4;
    case Key::Digit5: return XK_5;
    case Key::Digit6: return XK_6;
    case Key::Digit7: return XK_7;
    case Key::Digit8: return XK_8;
    case Key::Digit9: return XK_9;
    case Key::F1: return XK_F1;
    case Key::F2: return XK_F2;
    case Key::F3: return XK_F3;
    case Key::F4: return XK_F4;
    case Key::F5: return XK_F5;
    case Key::F6: return XK_F6;
    case Key::F7: return XK_F7;
    case Key::F8: return XK_F8;
    case Key::F9: return XK_F9;
    case Key::F10: return XK_F10;
    case Key::F11: return XK_F11;
    case Key::F12: return XK_F12;
    case Key::F13: return XK_F13;
    case Key::F14: return XK_F14;
    case Key::F15: return XK_F15;
    case Key::F16: return XK_F16;
    case Key::F17: return XK_F17;
    case Key::F18: return XK_F18;
    case Key::F19: return XK_F19;
    case Key::F20: return XK_F20;
    case Key::F21: return XK_F21;
    case Key::F22: return XK_F22;
    case Key::F23: return XK_F23;
    case Key::F24: return XK_F24;
    case Key::Space: return XK_space;
    // Enter is the main Return key; the keypad's own Enter is NumpadEnter, further down, with a
    // separate keysym.
    case Key::Enter: return XK_Return;
    case Key::Tab: return XK_Tab;
    case Key::Backspace: return XK_BackSpace;
    case Key::Escape: return XK_Escape;
    case Key::Delete: return XK_Delete;
    case Key::Insert: return XK_Insert;
    case Key::Home: return XK_Home;
    case Key::End: return XK_End;
    case Key::PageUp: return XK_Page_Up;
    case Key::PageDown: return XK_Page_Down;
    case Key::ArrowUp: return XK_Up;
    case Key::ArrowDown: return XK_Down;
    case Key::ArrowLeft: return XK_Left;
    case Key::ArrowRight: return XK_Right;
    case Key::Minus: return XK_minus;
    case Key::Equal: return XK_equal;
    case Key::Plus: return XK_plus;
    case Key::BracketLeft: return XK_bracketleft;
    case Key::BracketRight: return XK_bracketright;
    case Key::Backslash: return XK_backslash;
    case Key::Semicolon: return XK_semicolon;
    // Quote and Backquote take the unshifted keysyms of their keys, apostrophe and grave, not the
    // shifted double quote or tilde.
    case Key::Quote: return XK_apostrophe;
    case Key::Backquote: return XK_grave;
    case Key::Comma: return XK_comma;
    case Key::Period: return XK_period;
    case Key::Slash: return XK_slash;
    case Key::PrintScreen: return XK_Print;
    case Key::Pause: return XK_Pause;
    case Key::ScrollLock: return XK_Scroll_Lock;
    // Keypad digits use the KP_ keysyms, which differ from the top-row XK_0 to XK_9 above, so a
    // grab on Numpad5 is not a grab on Digit5.
    case Key::Numpad0: return XK_KP_0;
    case Key::Numpad1: return XK_KP_1;
    case Key::Numpad2: return XK_KP_2;
    case Key::Numpad3: return XK_KP_3;
    case Key::Numpad4: return XK_KP_4;
    case Key::Numpad5: return XK_KP_5;
    case Key::Numpad6: return XK_KP_6;
    case Key::Numpad7: return XK_KP_7;
    case Key::Numpad8: return XK_KP_8;
    case Key::Numpad9: return XK_KP_9;
    case Key::NumpadAdd: return XK_KP_Add;
    case Key::NumpadSubtract: return XK_KP_Subtract;
    case Key::NumpadMultiply: return XK_KP_Multiply;
    case Key::NumpadDivide: return XK_KP_Divide;
    case Key::NumpadDecimal: return XK_KP_Decimal;
    case Key::NumpadEnter: return XK_KP_Enter;
    // Volume and media keys have no core keysym; they come from the XF86 vendor set.
    case Key::AudioVolumeUp: return XF86XK_AudioRaiseVolume;
    case Key::AudioVolumeDown: return XF86XK_AudioLowerVolume;
    case Key::AudioVolumeMute: return XF86XK_AudioMute;
    // Play and pause share one key here, mapped to XF86AudioPlay; no separate pause keysym is
    // used.
    case Key::MediaPlayPause: return XF86XK_AudioPlay;
    case Key::MediaStop: return XF86XK_AudioStop;
    case Key::MediaTrackNext: return XF86XK_AudioNext;
    case Key::MediaTrackPrevious: return XF86XK_AudioPrev;
  }
  // clang-format on
  return NoSymbol;  // not reached for a declared key
}

// Builds the mask by OR-ing one core bit for each modifier the set has, so the order of the
// modifiers does not matter.
unsigned x11_modifier_mask(ModifierSet modifiers) {
  // An empty set stays 0, which asks for a grab with no modifier held.
  unsigned mask = 0;
  if (modifiers.has(Modifier::Ctrl)) mask |= ControlMask;
  if (modifiers.has(Modifier::Shift)) mask |= ShiftMask;
  // Example: Ctrl plus Alt gives ControlMask (4) | Mod1Mask (8) = 12; Shift plus Super gives 1 |
  // 64 = 65.
  if (modifiers.has(Modifier::Alt)) mask |= Mod1Mask;
  // Only these four bits are ever set; lock states such as Caps Lock add nothing here.
  if (modifiers.has(Modifier::Super)) mask |= Mod4Mask;
  return mask;
}

}  // namespace ovix::platform::gtk
