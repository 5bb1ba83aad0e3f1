// The X11 screen on a private X server: the primary button under the user's button mapping, read
// the same way by the thread's own probe and by the main-thread fallback, a probe that a thread
// opens while the main thread is busy and that waits for the pointer to move, and each monitor's
// own work area.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gtk/loop.h"
#include "platform/gtk/screen.h"
#include "support/private_display.h"

// After the program's headers: Xlib defines Status as a macro, which would rewrite our own type.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#undef Status

namespace ovix::platform::gtk {
namespace {

struct Rect {
  long x, y, width, height;
};

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

void set_cardinals(Display* dpy, const char* property, const std::vector<long>& values) {
  XChangeProperty(dpy, DefaultRootWindow(dpy), atom(dpy, property), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

// The server's one output shows the left half of the screen and a monitor without an output the
// right half, as `xrandr --setmonitor` would set them up. GDK learns its monitors when it opens the
// display and reads the window manager's supported hints once, so all of it is in place before.
constexpr Rect kLeft{0, 0, 640, 800};
constexpr Rect kRight{640, 0, 640, 800};

void add_monitor(Display* dpy, const char* name, Rect r, bool with_output, bool primary) {
  const Window root = DefaultRootWindow(dpy);
  XRRMonitorInfo* m = XRRAllocateMonitor(dpy, with_output ? 1 : 0);
  m->name = atom(dpy, name);
  m->x = static_cast<int>(r.x);
  m->y = static_cast<int>(r.y);
  m->width = static_cast<int>(r.width);
  m->height = static_cast<int>(r.height);
  m->mwidth = 170;
  m->mheight = 210;
  m->primary = primary ? True : False;
  if (with_output) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    m->outputs[0] = res->outputs[0];
    XRRFreeScreenResources(res);
  }
  XRRSetMonitor(dpy, root, m);
  XRRFreeMonitors(m);
}

// What a window manager publishes on the root window: its check window, the hints it supports
// (the per-monitor work areas among them) and the current desktop.
void publish_window_manager(Display* dpy) {
  const Window root = DefaultRootWindow(dpy);
  Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  for (const Window on : {check, root}) {
    XChangeProperty(dpy, on, atom(dpy, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
  }
  std::vector<Atom> supported;
  for (const char* name :
       {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CURRENT_DESKTOP", "_NET_WORKAREA", "_GTK_WORKAREAS"}) {
    supported.push_back(atom(dpy, name));
  }
  XChangeProperty(dpy, root, atom(dpy, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported.data()), static_cast<int>(supported.size()));
  set_cardinals(dpy, "_NET_CURRENT_DESKTOP", {0});
}

// One private server for the whole process, with its monitors and window manager in place before
// GTK opens it. The connection that made them stays open: the server drops what a client set up
// once it leaves.
Display* window_manager() {
  static Display* dpy = [] {
    if (testing::start_private_xvfb() != "") return static_cast<Display*>(nullptr);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return d;
    add_monitor(d, "LEFT", kLeft, true, true);
    add_monitor(d, "RIGHT", kRight, false, false);
    publish_window_manager(d);
    XSync(d, False);
    return gtk_init_check(nullptr, nullptr) ? d : nullptr;
  }();
  return dpy;
}

class X11Pointer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(window_manager(), nullptr); }
  void SetUp() override {
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    set_mapping(false);
    XCloseDisplay(other_);
  }

  // The server takes a mapping only for all of its buttons at once.
  void set_mapping(bool swapped) {
    unsigned char map[32] = {};
    const int n = XGetPointerMapping(other_, map, 32);
    for (int i = 0; i < n; ++i) map[i] = static_cast<unsigned char>(i + 1);
    if (swapped) std::swap(map[0], map[2]);
    ASSERT_EQ(XSetPointerMapping(other_, map, n), MappingSuccess);
    XSync(other_, False);
  }
  void physical_button(unsigned button, bool down) {
    XTestFakeButtonEvent(other_, button, down ? True : False, CurrentTime);
    XSync(other_, False);
  }

  Display* other_ = nullptr;
  GtkLoop loop_;
  X11Screen screen_{loop_, {}};
};

// For a left-handed user the first physical button is mapped to logical button 3: holding it is
// holding the primary button, for the probe and for the fallback alike.
TEST_F(X11Pointer, ThePrimaryButtonIsTheFirstPhysicalOneUnderEitherMapping) {
  struct Case {
    bool swapped;
    unsigned physical;
    bool primary;
  };
  for (const Case c : {Case{false, 1, true}, Case{false, 3, false}, Case{true, 1, true}, Case{true, 3, false}}) {
    SCOPED_TRACE(::testing::Message() << "swapped " << c.swapped << ", physical button " << c.physical);
    set_mapping(c.swapped);
    // Opened after the change: a probe looks at the mapping only now and then.
    auto probe = screen_.open_pointer_probe();
    ASSERT_TRUE(probe) << probe.error();
    physical_button(c.physical, true);
    const auto read = (*probe)->read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->primary_down, c.primary) << "the thread's own probe";
    EXPECT_EQ(screen_.primary_button_down(), c.primary) << "the main-thread fallback";
    physical_button(c.physical, false);
    EXPECT_FALSE(screen_.primary_button_down());
  }
}

// Set-up can keep the main thread busy for longer than any query waits: the pointer thread opens
// its own connection all the same, without asking the main thread.
TEST_F(X11Pointer, AThreadOpensItsProbeWhileTheMainThreadIsBusy) {
  std::optional<std::string> failure;
  // The main thread only joins: it runs no loop meanwhile.
  std::thread([&] {
    auto probe = screen_.open_pointer_probe();
    if (!probe) {
      failure = probe.error();
    } else if (!(*probe)->read()) {
      failure = "the probe reads nothing";
    }
  }).join();
  EXPECT_FALSE(failure) << *failure;
}

// A thread's probe sleeps until the pointer moves as an input device moves it, or until another
// thread calls its waker. A wait that misses either never ends: the test's own time-out catches it.
TEST_F(X11Pointer, AProbeWaitsUntilThePointerMovesOrItIsWoken) {
  auto opened = screen_.open_pointer_probe();
  ASSERT_TRUE(opened) << opened.error();
  PointerProbe& probe = **opened;
  const std::shared_ptr<PointerWaker> waker = probe.waker();
  ASSERT_NE(waker, nullptr) << "the server has the input extension";

  const auto before = probe.read();
  ASSERT_TRUE(before);
  XTestFakeRelativeMotionEvent(other_, 7, 5, CurrentTime);
  XSync(other_, False);
  probe.wait_for_motion(std::chrono::hours(1));
  const auto after = probe.read();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->position, (PhysicalPosition{before->position.x + 7, before->position.y + 5}));

  std::thread waking([&] { waker->wake(); });
  probe.wait_for_motion(std::chrono::hours(1));
  waking.join();
}

class X11WorkArea : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(window_manager(), nullptr); }

  GtkLoop loop_;
  X11Screen screen_{loop_, {}};
};

// A panel cuts only the monitor it sits on. GDK under this server knows only the monitor with an
// output: that one takes its area from the per-monitor list, never from the desktop-wide
// rectangle, and the monitor GDK does not know keeps its whole area.
TEST_F(X11WorkArea, APanelCutsOnlyItsOwnMonitor) {
  Display* wm = window_manager();
  struct Case {
    const char* what;
    Rect desktop;  // _NET_WORKAREA, one rectangle for the whole desktop
    std::vector<Rect> per_monitor;
    Rect left, right;  // the work areas the screen reports
  };
  const Case cases[] = {
      {"a top panel on the left monitor",
       {0, 40, 1280, 760},
       {{0, 40, 640, 760}, {640, 0, 640, 800}},
       {0, 40, 640, 760},
       kRight},
      {"a bottom panel on the right monitor", {0, 0, 1280, 770}, {{0, 0, 640, 800}, {640, 0, 640, 770}}, kLeft, kRight},
      {"panels on both", {40, 0, 1240, 770}, {{40, 0, 600, 800}, {640, 0, 640, 770}}, {40, 0, 600, 800}, kRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_cardinals(wm, "_NET_WORKAREA", {c.desktop.x, c.desktop.y, c.desktop.width, c.desktop.height});
    std::vector<long> list;
    for (const Rect& r : c.per_monitor) list.insert(list.end(), {r.x, r.y, r.width, r.height});
    set_cardinals(wm, "_GTK_WORKAREAS_D0", list);
    XSync(wm, False);

    const auto monitors = screen_.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    for (const auto& m : monitors) {
      const bool left = m.name == "LEFT";
      SCOPED_TRACE(m.name);
      const Rect want = left ? c.left : c.right;
      EXPECT_EQ(m.primary, left);
      EXPECT_EQ(m.work_position.x, want.x);
      EXPECT_EQ(m.work_position.y, want.y);
      EXPECT_EQ(m.work_size.width, static_cast<std::uint32_t>(want.width));
      EXPECT_EQ(m.work_size.height, static_cast<std::uint32_t>(want.height));
    }
  }
}

}  // namespace
}  // namespace ovix::platform::gtk
