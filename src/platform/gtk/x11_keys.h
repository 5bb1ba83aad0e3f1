#pragma once
// Portable keys and modifiers in the terms of X11 key grabs. The values are plain integers (a
// KeySym, a core modifier mask), so callers need no X11 header.
#include "platform/accelerator.h"

namespace ovix::platform::gtk {

// The keysym a key gives without modifiers: lower-case letters, unshifted punctuation, keypad
// digits as with NumLock on. Plus has no key of its own on most layouts; its keysym is the
// shifted one ("plus").
unsigned long x11_keysym(Key key);

// ShiftMask, ControlMask, Mod1Mask for Alt and Mod4Mask for Super: where the usual keyboard
// mapping puts them.
unsigned x11_modifier_mask(ModifierSet modifiers);

}  // namespace ovix::platform::gtk
