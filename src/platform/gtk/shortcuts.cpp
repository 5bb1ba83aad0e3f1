#include "platform/gtk/shortcuts.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// Xlib defines Status as a macro, which would rewrite our own result type.
#undef Status

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/x11_keys.h"

namespace ovix::platform::gtk {

struct X11Shortcuts::Grab {
  Accelerator accelerator;
  unsigned keycode = 0;
  unsigned mask = 0;          // the modifiers a press carries, lock keys aside
  unsigned lock_bits = 0;     // Caps Lock and Num Lock: whatever their state, the press counts
  std::vector<unsigned> lock_variants;
  ShortcutHandler handler;
  bool down = false;  // pressed and not yet released: further presses are the key repeating
  bool live = true;   // false once unregistered; a stroke in flight then reaches nobody
};

namespace {

constexpr unsigned kCoreModifiers = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

std::atomic<std::uint32_t> last_key_time{0};

// X server times wrap around; the later of two is the one less than half the range ahead.
bool later_time(std::uint32_t a, std::uint32_t b) {
  return a != 0 && (b == 0 || static_cast<std::int32_t>(a - b) > 0);
}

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

void ungrab_variants(GdkDisplay* display, const X11Shortcuts::Grab& grab) {
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : grab.lock_variants) {
    XUngrabKey(dpy, grab.keycode, grab.mask | variant, DefaultRootWindow(dpy));
  }
  // Waited for, not just queued: once this returns, other clients can have the key.
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Runs `fn` on the main thread, which owns GDK's connection, and hands back its status.
template <class Fn>
Status on_main_thread(EventLoop& loop, Fn fn) {
  if (loop.is_main_thread()) return fn();
  auto answer = loop.query<std::optional<std::string>>([fn]() -> std::optional<std::string> {
    Status status = fn();
    if (status) return std::nullopt;
    return status.error();
  });
  if (!answer) return fail(answer.error());
  if (*answer) return fail(**answer);
  return ok_status();
}

void run_handler(const std::shared_ptr<X11Shortcuts::Grab>& grab, ShortcutState state) {
  if (!grab->live || !grab->handler) return;
  try {
    grab->handler(state);
  } catch (const std::exception& e) {
    log_error(log_target::lib, ovix::format("the handler of {} failed: {}", accelerator_text(grab->accelerator), e.what()));
  } catch (...) {
    log_error(log_target::lib, ovix::format("the handler of {} failed", accelerator_text(grab->accelerator)));
  }
}

}  // namespace

X11Shortcuts::X11Shortcuts(EventLoop& loop) : loop_(loop) {}

X11Shortcuts::~X11Shortcuts() { stop(); }

Status X11Shortcuts::register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) {
  return on_main_thread(loop_, [this, accelerator, handler] { return grab(accelerator, handler); });
}

Status X11Shortcuts::unregister_shortcut(const Accelerator& accelerator) {
  return on_main_thread(loop_, [this, accelerator] { return ungrab(accelerator); });
}

bool X11Shortcuts::is_registered(const Accelerator& accelerator) {
  auto answer = loop_.query<bool>([this, accelerator] {
    return std::any_of(grabs_.begin(), grabs_.end(), [&](const auto& g) { return g->accelerator == accelerator; });
  });
  return answer && *answer;
}

Status X11Shortcuts::grab(const Accelerator& accelerator, ShortcutHandler handler) {
  const std::string text = accelerator_text(accelerator);
  if (stopped_) return fail(ovix::format("{} cannot be registered while the program shuts down", text));
  GdkDisplay* display = gdk_x11_display();
  if (!display) return fail("global shortcuts need an X11 display");
  Display* dpy = gdk_x11_display_get_xdisplay(display);

  const auto key = find_key(dpy, x11_keysym(accelerator.key));
  if (!key) return fail(ovix::format("no key of this keyboard gives {}", text));
  auto made = std::make_shared<Grab>();
  made->accelerator = accelerator;
  made->keycode = key->keycode;
  made->mask = x11_modifier_mask(accelerator.modifiers) | key->extra;
  const unsigned num_lock = num_lock_mask(dpy);
  made->lock_bits = LockMask | num_lock;
  made->lock_variants = lock_variants(num_lock);
  made->handler = std::move(handler);
  // Two texts can come down to one key and modifiers ("Ctrl+Plus" and "Ctrl+Shift+=" on a US
  // layout); the server would let us grab it twice without complaint.
  for (const auto& held : grabs_) {
    if (held->accelerator == accelerator || (held->keycode == made->keycode && held->mask == made->mask)) {
      return fail(ovix::format("{} is registered already", text));
    }
  }

  if (!filter_installed_) {
    // Key repeat then sends presses only, no release in between, so a held key stays one stroke.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);
    gdk_window_add_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&X11Shortcuts::filter_cb), this);
    filter_installed_ = true;
  }

  // A combination another client grabbed first is refused with BadAccess, which arrives later
  // as an error event: the trap's pop waits for the server's answer to every grab.
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : made->lock_variants) {
    XGrabKey(dpy, made->keycode, made->mask | variant, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  }
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Some variants may have been granted: none of them stays.
    ungrab_variants(display, *made);
    return fail(ovix::format("{} is held by another application or by the system", text));
  }
  grabs_.push_back(std::move(made));
  return ok_status();
}

Status X11Shortcuts::ungrab(const Accelerator& accelerator) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const auto& g) { return g->accelerator == accelerator; });
  if (it == grabs_.end()) return fail(ovix::format("{} is not registered", accelerator_text(accelerator)));
  auto grab = std::move(*it);
  grabs_.erase(it);
  grab->live = false;
  if (GdkDisplay* display = gdk_x11_display()) ungrab_variants(display, *grab);
  return ok_status();
}

void X11Shortcuts::stop() {
  if (stopped_) return;
  stopped_ = true;
  GdkDisplay* display = gdk_x11_display();
  for (auto& grab : grabs_) {
    grab->live = false;
    if (display) ungrab_variants(display, *grab);
  }
  grabs_.clear();
  if (filter_installed_ && display) {
    gdk_window_remove_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&X11Shortcuts::filter_cb), this);
  }
  filter_installed_ = false;
}

int X11Shortcuts::filter_cb(void* xevent, void*, void* self) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const bool ours = static_cast<X11Shortcuts*>(self)->on_key_event(&event->xkey, event->type == KeyPress);
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool X11Shortcuts::on_key_event(void* xkey, bool press) {
  auto* key = static_cast<XKeyEvent*>(xkey);
  if (stopped_) return false;
  std::shared_ptr<Grab> grab;
  for (const auto& g : grabs_) {
    // A release is matched by its key alone: the modifiers may well have come up first.
    const bool matches = press ? (key->state & kCoreModifiers & ~g->lock_bits) == g->mask : g->down;
    if (g->keycode == key->keycode && matches) {
      grab = g;
      break;
    }
  }
  if (!grab) return false;
  last_key_time.store(static_cast<std::uint32_t>(key->time));
  if (press) {
    if (grab->down) return true;
    grab->down = true;
    run_handler(grab, ShortcutState::Pressed);
    return true;
  }
  // Where the server cannot mark repeats, a repeating key sends a release and a press with the
  // same time: that release is not the end of the stroke.
  Display* dpy = key->display;
  if (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(dpy, &next);
    if (next.type == KeyPress && next.xkey.keycode == key->keycode && next.xkey.time == key->time) return true;
  }
  grab->down = false;
  run_handler(grab, ShortcutState::Released);
  return true;
}

std::uint32_t latest_user_time() {
  std::uint32_t latest = last_key_time.load();
  if (GdkDisplay* display = gdk_x11_display()) {
    const std::uint32_t gdk_time = gdk_x11_display_get_user_time(display);
    if (later_time(gdk_time, latest)) latest = gdk_time;
  }
  return latest;
}

}  // namespace ovix::platform::gtk
