#include "platform/gtk/key_grabs.h"

#include <gdk/gdkx.h>

#include "platform/gtk/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace ovix::platform::gtk {

namespace {

constexpr unsigned kCoreModifiers = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask |
                                    Mod5Mask;

GdkDisplay* gdk_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// The modifier bit Num Lock sets, from the server's modifier map; 0 when no modifier carries it.
unsigned num_lock_mask(Display* dpy) {
  const KeyCode num_lock = XKeysymToKeycode(dpy, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned mask = 0;
  if (map && num_lock) {
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) mask = 1u << modifier;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask;
}

// The key that gives the keysym, and the modifiers it takes to get there: Shift for a symbol on
// the shifted level ("+" on most layouts), nothing for the keypad, whose level Num Lock picks.
struct KeyOnKeyboard {
  KeyCode keycode = 0;
  unsigned extra = 0;
};

std::optional<KeyOnKeyboard> find_key(Display* dpy, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(dpy, keysym);
  if (keycode == 0) return std::nullopt;
  if (IsKeypadKey(keysym) || XkbKeycodeToKeysym(dpy, keycode, 0, 0) == keysym) return KeyOnKeyboard{keycode, 0};
  if (XkbKeycodeToKeysym(dpy, keycode, 0, 1) == keysym) return KeyOnKeyboard{keycode, ShiftMask};
  return std::nullopt;
}

std::vector<unsigned> lock_variants(unsigned num_lock) {
  std::vector<unsigned> variants = {0, LockMask};
  if (num_lock != 0 && num_lock != LockMask) {
    variants.push_back(num_lock);
    variants.push_back(LockMask | num_lock);
  }
  return variants;
}

}  // namespace

std::optional<KeyGrab> key_grab_for(const Accelerator& accelerator) {
  GdkDisplay* display = gdk_x11_display();
  if (!display) return std::nullopt;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  const auto key = find_key(dpy, x11_keysym(accelerator.key));
  if (!key) return std::nullopt;
  KeyGrab grab;
  grab.keycode = key->keycode;
  grab.mask = x11_modifier_mask(accelerator.modifiers) | key->extra;
  const unsigned num_lock = num_lock_mask(dpy);
  grab.lock_bits = LockMask | num_lock;
  grab.lock_variants = lock_variants(num_lock);
  return grab;
}

bool grab_key(const KeyGrab& grab) {
  GdkDisplay* display = gdk_x11_display();
  if (!display) return false;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  // A combination another client grabbed first is refused with BadAccess, which arrives later
  // as an error event: the trap's pop waits for the server's answer to every grab.
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : grab.lock_variants) {
    XGrabKey(dpy, grab.keycode, grab.mask | variant, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  }
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Some variants may have been granted: none of them stays.
    ungrab_key(grab);
    return false;
  }
  return true;
}

void ungrab_key(const KeyGrab& grab) {
  GdkDisplay* display = gdk_x11_display();
  if (!display) return;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : grab.lock_variants) {
    XUngrabKey(dpy, grab.keycode, grab.mask | variant, DefaultRootWindow(dpy));
  }
  // Waited for, not just queued: once this returns, other clients can have the key.
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void detect_auto_repeat() {
  GdkDisplay* display = gdk_x11_display();
  if (!display) return;
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(gdk_x11_display_get_xdisplay(display), True, &detectable);
}

std::optional<KeyStroke> key_stroke_of(void* xevent) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return std::nullopt;
  const XKeyEvent& key = event->xkey;
  return KeyStroke{key.keycode, key.state & kCoreModifiers, static_cast<std::uint32_t>(key.time),
                   event->type == KeyPress};
}

bool repeat_follows(void* xevent) {
  const XKeyEvent& key = static_cast<XEvent*>(xevent)->xkey;
  Display* dpy = key.display;
  if (XEventsQueued(dpy, QueuedAfterReading) <= 0) return false;
  XEvent next;
  XPeekEvent(dpy, &next);
  return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
}

}  // namespace ovix::platform::gtk
