/*
 * Checks, without opening any display, how the program's keys and modifier sets turn into X11
 * keysyms and modifier masks. It covers the first and last key of each run and every key's own
 * keysym. It also checks that the masks leave the lock bits out and that the preferences' default
 * text ends up as Control, Shift and the space keysym.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/gtk/x11_keys.h"
#include "shortcut/parse.h"

// After the program's headers: Xlib defines Status as a macro, which would rewrite our own type.
#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ovix::platform::gtk {
namespace {

// Only the ends of each run are pinned, along with the keys whose X name differs from the key's
// own name, such as Enter on XK_Return and Backquote on XK_grave.
TEST(X11Keys, MapsTheEndsOfEachRunOfKeys) {
  const std::pair<Key, unsigned long> cases[] = {
      {Key::KeyA, XK_a},
      {Key::KeyZ, XK_z},
      {Key::Digit0, XK_0},
      {Key::Digit9, XK_9},
      {Key::F1, XK_F1},
      {Key::F24, XK_F24},
      {Key::Numpad0, XK_KP_0},
      {Key::Numpad9, XK_KP_9},
      {Key::NumpadEnter, XK_KP_Enter},
      {Key::Space, XK_space},
      {Key::Enter, XK_Return},
      {Key::ArrowUp, XK_Up},
      {Key::ArrowRight, XK_Right},
      {Key::Backquote, XK_grave},
      {Key::Quote, XK_apostrophe},
      {Key::Plus, XK_plus},
      {Key::PrintScreen, XK_Print},
      {Key::AudioVolumeUp, XF86XK_AudioRaiseVolume},
      {Key::MediaTrackPrevious, XF86XK_AudioPrev},
  };
  for (const auto& [key, keysym] : cases) EXPECT_EQ(x11_keysym(key), keysym) << key_name(key);
}

// A keysym X does not know would never match a key code; two keys on one keysym would make one
// shortcut fire for the other.
TEST(X11Keys, EveryKeyHasItsOwnKnownKeysym) {
  std::map<unsigned long, Key> seen;
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const auto key = static_cast<Key>(i);
    const unsigned long keysym = x11_keysym(key);
    // XKeysymToString needs no connection and returns null for a keysym value Xlib has no name
    // for.
    EXPECT_NE(XKeysymToString(keysym), nullptr) << key_name(key);
    // emplace keeps the first key stored for a keysym and reports false for any later one, so
    // it->second names the earlier key in the failure text.
    const auto [it, fresh] = seen.emplace(keysym, key);
    EXPECT_TRUE(fresh) << key_name(key) << " shares its keysym with " << key_name(it->second);
  }
}

TEST(X11Keys, ModifierMasksNeverHoldTheLockBits) {
  const std::pair<ModifierSet, unsigned> cases[] = {
      {{}, 0},
      {{Modifier::Ctrl}, ControlMask},
      {{Modifier::Shift}, ShiftMask},
      {{Modifier::Alt}, Mod1Mask},
      {{Modifier::Super}, Mod4Mask},
      {{Modifier::Super, Modifier::Alt, Modifier::Shift, Modifier::Ctrl},
       ControlMask | ShiftMask | Mod1Mask | Mod4Mask},
  };
  for (const auto& [modifiers, mask] : cases) {
    EXPECT_EQ(x11_modifier_mask(modifiers), mask);
    // LockMask is the Caps Lock bit and Mod2Mask is commonly Num Lock; the grab tests expect every
    // lock variant to be grabbed on top of this base mask, so the base must carry neither.
    EXPECT_EQ(x11_modifier_mask(modifiers) & (LockMask | Mod2Mask), 0u);
  }
}

TEST(X11Keys, ThePreferencesDefaultBecomesControlShiftSpace) {
  auto parsed = shortcut::parse_shortcut("CmdOrCtrl+Shift+Space");
  ASSERT_TRUE(parsed) << parsed.error();
  // CmdOrCtrl must come out as Control here, never as Super (Mod4Mask).
  EXPECT_EQ(x11_modifier_mask(parsed->modifiers), static_cast<unsigned>(ControlMask | ShiftMask));
  EXPECT_EQ(x11_keysym(parsed->key), static_cast<unsigned long>(XK_space));
}

}  // namespace
}  // namespace ovix::platform::gtk
