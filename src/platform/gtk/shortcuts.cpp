#include "platform/gtk/shortcuts.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/key_grabs.h"
#include "platform/gtk/x11_display.h"

namespace ovix::platform::gtk {

struct X11Shortcuts::Grab {
  Accelerator accelerator;
  KeyGrab key;
  ShortcutHandler handler;
  bool down = false;  // pressed and not yet released: further presses are the key repeating
  bool live = true;   // false once unregistered; a stroke in flight then reaches nobody
};

namespace {

std::atomic<std::uint32_t> last_key_time{0};

// X server times wrap around; the later of two is the one less than half the range ahead.
bool later_time(std::uint32_t a, std::uint32_t b) { return a != 0 && (b == 0 || static_cast<std::int32_t>(a - b) > 0); }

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
    log_error(log_target::lib,
              ovix::format("the handler of {} failed: {}", accelerator_text(grab->accelerator), e.what()));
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
  if (!main_xdisplay()) return fail("global shortcuts need an X11 display");

  auto key = key_grab_for(accelerator);
  if (!key) return fail(ovix::format("no key of this keyboard gives {}", text));
  auto made = std::make_shared<Grab>();
  made->accelerator = accelerator;
  made->key = std::move(*key);
  made->handler = std::move(handler);
  // Two texts can come down to one key and modifiers ("Ctrl+Plus" and "Ctrl+Shift+=" on a US
  // layout); the server would let us grab it twice without complaint.
  for (const auto& held : grabs_) {
    if (held->accelerator == accelerator ||
        (held->key.keycode == made->key.keycode && held->key.mask == made->key.mask)) {
      return fail(ovix::format("{} is registered already", text));
    }
  }

  if (!filter_installed_) {
    detect_auto_repeat();
    gdk_window_add_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&X11Shortcuts::filter_cb),
                          this);
    filter_installed_ = true;
  }

  if (!grab_key(made->key)) return fail(ovix::format("{} is held by another application or by the system", text));
  grabs_.push_back(std::move(made));
  return ok_status();
}

Status X11Shortcuts::ungrab(const Accelerator& accelerator) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const auto& g) { return g->accelerator == accelerator; });
  if (it == grabs_.end()) return fail(ovix::format("{} is not registered", accelerator_text(accelerator)));
  auto grab = std::move(*it);
  grabs_.erase(it);
  grab->live = false;
  ungrab_key(grab->key);
  return ok_status();
}

void X11Shortcuts::stop() {
  if (stopped_) return;
  stopped_ = true;
  const bool on_x11 = main_xdisplay() != nullptr;
  for (auto& grab : grabs_) {
    grab->live = false;
    ungrab_key(grab->key);
  }
  grabs_.clear();
  if (filter_installed_ && on_x11) {
    gdk_window_remove_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&X11Shortcuts::filter_cb),
                             this);
  }
  filter_installed_ = false;
}

int X11Shortcuts::filter_cb(void* xevent, void*, void* self) {
  const bool ours = static_cast<X11Shortcuts*>(self)->on_key_event(xevent);
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool X11Shortcuts::on_key_event(void* xevent) {
  const auto stroke = key_stroke_of(xevent);
  if (!stroke) return false;
  const bool press = stroke->press;
  if (stopped_) return false;
  std::shared_ptr<Grab> grab;
  for (const auto& g : grabs_) {
    // A release is matched by its key alone: the modifiers may well have come up first.
    const bool matches = press ? (stroke->modifiers & ~g->key.lock_bits) == g->key.mask : g->down;
    if (g->key.keycode == stroke->keycode && matches) {
      grab = g;
      break;
    }
  }
  if (!grab) return false;
  last_key_time.store(stroke->time);
  if (press) {
    if (grab->down) return true;
    grab->down = true;
    run_handler(grab, ShortcutState::Pressed);
    return true;
  }
  // Where the server cannot mark repeats, a repeating key sends a release and a press with the
  // same time: that release is not the end of the stroke.
  if (repeat_follows(xevent)) return true;
  grab->down = false;
  run_handler(grab, ShortcutState::Released);
  return true;
}

std::uint32_t latest_user_time() {
  std::uint32_t latest = last_key_time.load();
  const std::uint32_t gdk_time = x11_user_time();
  if (later_time(gdk_time, latest)) latest = gdk_time;
  return latest;
}

}  // namespace ovix::platform::gtk
