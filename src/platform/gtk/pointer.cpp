#include "platform/gtk/pointer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/format.h"
#include "platform/gtk/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ovix::platform::gtk {

namespace {

// The logical button the first physical one gives under the server's current button mapping.
unsigned first_button_gives(Display* dpy) {
  unsigned char map[8] = {};
  return XGetPointerMapping(dpy, map, 8) >= 1 ? map[0] : 1u;
}

// The logical buttons down in a core pointer state, as the portable rule counts them.
std::uint32_t held_buttons(unsigned state_mask) { return (state_mask >> 8) & 0x1fu; }

// Ends a wait through a counter the wait polls beside the display connection. Shared, so a
// thread that copied it can still call it after the probe is gone.
class EventFdWaker final : public PointerWaker {
 public:
  explicit EventFdWaker(int fd) : fd_(fd) {}
  ~EventFdWaker() override { ::close(fd_); }
  EventFdWaker(const EventFdWaker&) = delete;
  EventFdWaker& operator=(const EventFdWaker&) = delete;

  void wake() override {
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter: nothing is lost when this write fails.
    (void)!::write(fd_, &one, sizeof one);
  }
  int fd() const { return fd_; }
  void clear() {
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

// The opcode of the input extension when the server has version 2 of it, else none.
std::optional<int> input_extension_opcode(Display* dpy) {
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &first_event, &first_error)) return std::nullopt;
  int major = 2, minor = 2;
  if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2) return std::nullopt;
  return opcode;
}

// Reads the pointer on a display connection of its own, so a thread can look many times a
// second without a round trip through the main loop. Where the server has the input extension,
// the connection also receives the pointer's raw motion, so the thread can sleep until the
// pointer moves instead of looking again and again at a pointer that stands still.
class X11PointerProbe final : public PointerProbe {
 public:
  explicit X11PointerProbe(Display* dpy) : dpy_(dpy) { watch_motion(); }
  ~X11PointerProbe() override { XCloseDisplay(dpy_); }
  X11PointerProbe(const X11PointerProbe&) = delete;
  X11PointerProbe& operator=(const X11PointerProbe&) = delete;

  std::optional<PointerState> read() override {
    // Motion the server saw after it answered this query is news to the next wait; motion
    // before it is already in the answer.
    const unsigned long asked_at = NextRequest(dpy_);
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    const bool answered = XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
    moved_ = false;
    take_queued_motion(asked_at);
    if (!answered) return std::nullopt;
    return PointerState{PhysicalPosition{rx, ry}, primary_button_held(held_buttons(mask), first_button())};
  }

  std::shared_ptr<PointerWaker> waker() override { return waker_; }

  void wait_for_motion(Duration timeout) override {
    if (!waker_) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Reads what the server sent meanwhile, and sends anything still buffered.
      if (XPending(dpy_) > 0) take_queued_motion(0);
      if (moved_) return;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {waker_->fd(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        waker_->clear();
        return;
      }
      // The display went away: nothing to wait on any more.
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
    }
  }

 private:
  void watch_motion() {
    const auto opcode = input_extension_opcode(dpy_);
    if (!opcode) return;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1) != Success) {
      ::close(fd);
      return;
    }
    XFlush(dpy_);
    opcode_ = *opcode;
    waker_ = std::make_shared<EventFdWaker>(fd);
  }

  // Empties the queue; raw motion from request `since` on counts as the pointer moving.
  void take_queued_motion(unsigned long since) {
    while (XEventsQueued(dpy_, QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
      XGenericEventCookie& cookie = event.xcookie;
      if (cookie.type == GenericEvent && cookie.extension == opcode_ && cookie.evtype == XI_RawMotion &&
          cookie.serial >= since) {
        moved_ = true;
      }
    }
  }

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
  int opcode_ = -1;
  std::shared_ptr<EventFdWaker> waker_;  // none without raw motion
  bool moved_ = false;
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
