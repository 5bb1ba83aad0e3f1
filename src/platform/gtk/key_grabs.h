#pragma once
// Passive key grabs on the root window of GDK's connection, and the key events they bring back,
// in plain integers (a key code, a core modifier mask, a server time). Main thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/accelerator.h"

namespace ovix::platform::gtk {

// One combination as the server matches it: the key, the modifiers a press carries, and every
// Caps Lock / Num Lock variant of them, since the server compares modifiers exactly.
struct KeyGrab {
  unsigned keycode = 0;
  unsigned mask = 0;       // the modifiers a press carries, lock keys aside
  unsigned lock_bits = 0;  // Caps Lock and Num Lock: whatever their state, the press counts
  std::vector<unsigned> lock_variants;
};

// The key of this keyboard and the modifiers that give `accelerator`; none when no key gives it.
std::optional<KeyGrab> key_grab_for(const Accelerator& accelerator);

// Grabs every variant; false when another client holds any of them, and then none stays.
bool grab_key(const KeyGrab& grab);

// Gives every variant back, and waits until the server has: other clients can then have the key.
void ungrab_key(const KeyGrab& grab);

// Key repeat then sends presses only, no release in between, so a held key stays one stroke.
void detect_auto_repeat();

// A key event of GDK's connection.
struct KeyStroke {
  unsigned keycode = 0;
  unsigned modifiers = 0;  // the core modifier bits it carried
  std::uint32_t time = 0;
  bool press = false;
};

// The key event `xevent` (a raw event GDK hands its filters); none for any other event.
std::optional<KeyStroke> key_stroke_of(void* xevent);

// Whether a press of the same key at the same time waits right behind the release `xevent`:
// where the server cannot mark repeats, a repeating key sends such a pair.
bool repeat_follows(void* xevent);

}  // namespace ovix::platform::gtk
