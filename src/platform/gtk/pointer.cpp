#include "platform/gtk/pointer.h"

#include <chrono>

#include "base/format.h"
#include "platform/gtk/x11_display.h"

#include <X11/Xlib.h>

namespace ovix::platform::gtk {

namespace {

// The logical button the first physical one gives under the server's current button mapping.
unsigned first_button_gives(Display* dpy) {
  unsigned char map[8] = {};
  return XGetPointerMapping(dpy, map, 8) >= 1 ? map[0] : 1u;
}

// The logical buttons down in a core pointer state, as the portable rule counts them.
std::uint32_t held_buttons(unsigned state_mask) { return (state_mask >> 8) & 0x1fu; }

// Reads the pointer on a display connection of its own, so a thread can look many times a
// second without a round trip through the main loop.
class X11PointerProbe final : public PointerProbe {
 public:
  explicit X11PointerProbe(Display* dpy) : dpy_(dpy) {}
  ~X11PointerProbe() override { XCloseDisplay(dpy_); }
  X11PointerProbe(const X11PointerProbe&) = delete;
  X11PointerProbe& operator=(const X11PointerProbe&) = delete;

  std::optional<PointerState> read() override {
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) {
      return std::nullopt;
    }
    return PointerState{PhysicalPosition{rx, ry}, primary_button_held(held_buttons(mask), first_button())};
  }

 private:
  // The mapping is asked at most once a second: users rarely swap the buttons mid-drag.
  unsigned first_button() {
    const auto now = std::chrono::steady_clock::now();
    if (now - mapping_read_at_ > std::chrono::seconds(1)) {
      first_ = first_button_gives(dpy_);
      mapping_read_at_ = now;
    }
    return first_;
  }

  Display* dpy_;
  unsigned first_ = 1;
  std::chrono::steady_clock::time_point mapping_read_at_{};
};

}  // namespace

std::optional<PhysicalPosition> pointer_position() {
  Display* dpy = main_xdisplay();
  if (!dpy) return std::nullopt;
  Window root_return = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return PhysicalPosition{rx, ry};
}

bool primary_button_held_now() {
  Display* dpy = main_xdisplay();
  if (!dpy) return false;
  Window r = 0, c = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &c, &rx, &ry, &wx, &wy, &mask)) return false;
  return primary_button_held(held_buttons(mask), first_button_gives(dpy));
}

Result<std::unique_ptr<PointerProbe>> open_x11_pointer_probe(const std::string& display_name) {
  if (display_name.empty()) return fail("no X display");
  Display* dpy = XOpenDisplay(display_name.c_str());
  if (!dpy) return fail(ovix::format("cannot open the display {}", display_name));
  return std::unique_ptr<PointerProbe>(std::make_unique<X11PointerProbe>(dpy));
}

}  // namespace ovix::platform::gtk
