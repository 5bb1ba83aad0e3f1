// The notch and the capture overlay over another application's white window, read back from the
// screen as the user sees it, on a display without a compositing manager and with a real one
// (xcompmgr), also one that starts or stops while the program runs. Without a compositor the
// see-through pixels of a window are drawn black: wherever the program's pages draw nothing, the
// white window below must still show.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
  }
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kPill{51, 51, 51};   // the stand-in notch page's link, its only content
constexpr Rgb kGlow{255, 136, 0};  // the stand-in overlay page's glow

// Within a few steps on each channel: the frozen image comes back through JPEG.
bool near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

std::string list(const std::vector<Rgb>& colours) {
  std::ostringstream out;
  for (const auto& c : colours) out << c << " ";
  return out.str();
}

// Another application's window: white, over the whole screen, mapped before the program starts,
// so that the program's windows come above it.
class WhiteWindow {
 public:
  explicit WhiteWindow(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) throw std::runtime_error("cannot open " + display);
    const int screen = DefaultScreen(dpy_);
    window_ = XCreateSimpleWindow(
        dpy_, RootWindow(dpy_, screen), 0, 0, static_cast<unsigned>(DisplayWidth(dpy_, screen)),
        static_cast<unsigned>(DisplayHeight(dpy_, screen)), 0, BlackPixel(dpy_, screen), WhitePixel(dpy_, screen));
    XSelectInput(dpy_, window_, ExposureMask);
    XMapWindow(dpy_, window_);
    XEvent event;
    do XNextEvent(dpy_, &event);
    while (event.type != Expose);
  }
  ~WhiteWindow() {
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }

 private:
  Display* dpy_;
  Window window_ = 0;
};

// The screen as the X server shows it: with a compositor, what the compositor painted.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) throw std::runtime_error("cannot open " + display);
  }
  ~ScreenReader() { XCloseDisplay(dpy_); }

  Rgb at(int x, int y) {
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return Rgb{-1, -1, -1};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return Rgb{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
               static_cast<int>(pixel & 0xff)};
  }

 private:
  Display* dpy_;
};

// A point of the screen and the colour it should show.
struct Expected {
  const char* where;
  int x, y;
  Rgb colour;
};

// Reads the screen again and again until `done` holds, and once more after: as often as the
// program's answers allow, so that a moment of black between two reads is short. False when `done`
// never held (a guard against a hang).
bool sample_until(const std::function<void()>& sample, const std::function<bool()>& done) {
  const auto guard = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < guard) {
    sample();
    if (done()) {
      sample();
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Runs in the notch page: the screenshot command's answer, once it comes.
std::string start_screenshot(const std::string& args) {
  return "(window.__shot = null, window.__OVIX_IPC__.invoke('notch_capture_screenshot', " + args +
         ").then(() => { window.__shot = 'image'; }, (e) => { window.__shot = String(e); }), true)";
}

class OverAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
  }

  // The program over the white window, with the main window out of the way (hidden by its page)
  // and the notch shown on its page, with the overlay's page loaded.
  void start(bool compositor) {
    Session::Options options;
    options.with_service = true;
    options.compositor = compositor;
    options.before_program = [this](Session& s) { white_ = std::make_unique<WhiteWindow>(s.display()); };
    session_ = std::make_unique<Session>(options);
    screen_ = std::make_unique<ScreenReader>(s().display());
    const std::string origin = OVIX_E2E_ORIGIN;
    ASSERT_TRUE(s().wait_for("main", "location.origin === '" + origin + "' && document.readyState === 'complete'"));
    ASSERT_EQ(s().eval_async("main", "window.__OVIX_IPC__.invoke('plugin:window|hide')").value("ok", false), true);
    ASSERT_TRUE(s().wait_for("notch", "window.__notch && window.__notch.ready === 'ok'"));
    ASSERT_TRUE(s().wait_for("overlay", "window.__overlay !== undefined"));
    ASSERT_TRUE(eventually([&] { return visible("notch") && !visible("main"); }));
  }

  Session& s() { return *session_; }
  Rgb at(int x, int y) { return screen_->at(x, y); }
  bool visible(const std::string& label) {
    auto w = s().window(label);
    return w && w->value("visible", false);
  }
  bool shows(const std::vector<Expected>& points) {
    for (const auto& p : points) {
      if (!near(at(p.x, p.y), p.colour)) return false;
    }
    return true;
  }
  // Waits until every point shows its colour; a point that never does fails with what it showed.
  void expect_eventually(const std::vector<Expected>& points) {
    if (eventually([&] { return shows(points); }, 30s)) return;
    for (const auto& p : points) EXPECT_EQ(at(p.x, p.y), p.colour) << p.where;
  }

  // The session goes last: the X clients of the test close before its display does.
  std::unique_ptr<Session> session_;
  std::unique_ptr<WhiteWindow> white_;
  std::unique_ptr<ScreenReader> screen_;
};

// The notch of a 1280 x 800 screen hangs from its top edge, 720 logical pixels wide from x 280,
// 680 high. Its page draws a 200 x 40 link at the window's corner; the page reports only the left
// half of it as its hit rectangle, so the right half shows only where a compositor blends it.
constexpr int kNotchLeft = 280;

std::vector<Expected> notch_as_seen(bool composited) {
  return {{"inside the hit rectangle", kNotchLeft + 90, 35, kPill},
          {"on the page's link, outside the hit rectangle", kNotchLeft + 150, 35, composited ? kPill : kWhite},
          {"inside the notch window, where its page draws nothing", 640, 400, kWhite}};
}

struct CompositorChange {
  const char* name;
  bool at_start;  // the compositor runs from the start and then stops; else it starts later
  friend void PrintTo(const CompositorChange& c, std::ostream* out) { *out << c.name; }
};

class NotchOverAWindow : public OverAWindow, public ::testing::WithParamInterface<CompositorChange> {};

TEST_P(NotchOverAWindow, ShowsWhatItsPageDrawsAndTheWindowBelowElsewhere) {
  const bool at_start = GetParam().at_start;
  ASSERT_NO_FATAL_FAILURE(start(at_start));
  ASSERT_EQ(s().eval_async("notch",
                           "window.__OVIX_IPC__.invoke('notch_set_hit_rect', "
                           "{ rect: { x: 0, y: 0, width: 100, height: 40 } })")
                .value("ok", false),
            true);
  {
    SCOPED_TRACE(at_start ? "with the compositor" : "without a compositor");
    expect_eventually(notch_as_seen(at_start));
  }
  if (at_start) {
    s().stop_compositor();
  } else {
    s().start_compositor();
  }
  SCOPED_TRACE(at_start ? "once the compositor stopped" : "once the compositor started");
  expect_eventually(notch_as_seen(!at_start));
}

INSTANTIATE_TEST_SUITE_P(Screen, NotchOverAWindow,
                         ::testing::Values(CompositorChange{"CompositorStarts", false},
                                           CompositorChange{"CompositorStops", true}),
                         [](const auto& row) { return std::string(row.param.name); });

class FlashOverAWindow : public OverAWindow, public ::testing::WithParamInterface<bool> {};

// The page holds its glow, so the overlay stays up until the program's own timer hides it.
TEST_P(FlashOverAWindow, LeavesTheMiddleOfTheMonitorAsItWas) {
  const bool composited = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(composited));
  s().eval("overlay", "(window.__overlay.holdGlow = true, true)");
  s().eval("notch", start_screenshot("{}"));
  ASSERT_TRUE(eventually([&] { return visible("overlay"); })) << s().eval("notch", "window.__shot").dump();
  std::vector<Rgb> middle, edge;
  ASSERT_TRUE(sample_until(
      [&] {
        middle.push_back(at(640, 400));
        edge.push_back(at(10, 400));
      },
      [&] { return !visible("overlay"); }));
  EXPECT_EQ(s().eval("notch", "window.__shot"), "image");
  EXPECT_EQ(s().eval("overlay", "window.__overlay.flashes"), 1);
  for (const auto& c : middle) ASSERT_TRUE(near(c, kWhite)) << list(middle);
  // The glow shows along the edge where a compositor blends it; without one, nothing of the
  // overlay does.
  bool glowed = false;
  for (const auto& c : edge) glowed = glowed || near(c, kGlow);
  if (composited) {
    EXPECT_TRUE(glowed) << list(edge);
  } else {
    for (const auto& c : edge) ASSERT_TRUE(near(c, kWhite)) << list(edge);
  }
}

INSTANTIATE_TEST_SUITE_P(NoCompositor, FlashOverAWindow, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Compositor, FlashOverAWindow, ::testing::Values(true));

class AreaSelectionOverAWindow : public OverAWindow, public ::testing::WithParamInterface<bool> {};

// From the request until the page has painted its frozen image, the middle of the monitor shows
// the white window, live or frozen, never black. The page holds the image back until two frames
// have gone by without it, as a page slow to draw it would.
TEST_P(AreaSelectionOverAWindow, ShowsNoBlackBeforeThePageHasDrawnItsImage) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  s().eval("overlay", "(window.__overlay.holdImage = true, true)");
  s().eval("notch", start_screenshot("{ mode: 'area' }"));
  std::vector<Rgb> middle;
  const auto sample = [&] { middle.push_back(at(640, 400)); };
  ASSERT_TRUE(sample_until(sample, [&] { return s().eval("overlay", "window.__overlay.held === 1") == Json(true); }))
      << s().eval("overlay", "window.__overlay").dump();
  EXPECT_TRUE(visible("overlay"));
  s().eval("overlay", "(window.__overlay.releaseImage(), true)");
  ASSERT_TRUE(sample_until(sample, [&] { return s().eval("overlay", "window.__overlay.painted === 1") == Json(true); }))
      << s().eval("overlay", "window.__overlay").dump();
  EXPECT_TRUE(visible("overlay"));
  for (const auto& c : middle) ASSERT_TRUE(near(c, kWhite)) << list(middle);

  s().eval("overlay", "(window.__OVIX_IPC__.invoke('overlay_cancel'), true)");
  ASSERT_TRUE(s().wait_for("notch", "window.__shot !== null"));
  EXPECT_EQ(s().eval("notch", "window.__shot"), "cancelled");
}

INSTANTIATE_TEST_SUITE_P(NoCompositor, AreaSelectionOverAWindow, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Compositor, AreaSelectionOverAWindow, ::testing::Values(true));

}  // namespace
}  // namespace ovix::e2e
