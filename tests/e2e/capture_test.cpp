// Screen capture and the overlay on the real program under Xvfb: a known pattern read back from
// the screen byte for byte, and screenshots asked for by a service page in the notch window,
// with the user's drag on the overlay made by the X server's test extension.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartPageLoaded =
    "location.href.startsWith('ovix-app://localhost/') && document.readyState === 'complete'";

std::string display_of(const Session& s) {
  for (const auto& e : s.program_env()) {
    if (e.rfind("DISPLAY=", 0) == 0) return e.substr(8);
  }
  return "";
}

// Red, green and blue each follow their own rule, so a swapped channel, a shifted row or a wrong
// row length all show.
std::uint8_t red_at(int x, int y) { return static_cast<std::uint8_t>(x * 3 + y); }
std::uint8_t green_at(int x, int y) { return static_cast<std::uint8_t>(y * 5 + (x >> 6) + 17); }
std::uint8_t blue_at(int x, int y) { return static_cast<std::uint8_t>((x ^ y) * 7); }

// A window of another client, above everything, showing the pattern.
class PatternWindow {
 public:
  PatternWindow(const std::string& display, int x, int y, int width, int height)
      : dpy_(XOpenDisplay(display.c_str())), x_(x), y_(y), width_(width), height_(height) {
    if (!dpy_) throw std::runtime_error("cannot open " + display);
    const int screen = DefaultScreen(dpy_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    window_ = XCreateWindow(dpy_, RootWindow(dpy_, screen), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(dpy_, window_);
    XEvent event;
    do XNextEvent(dpy_, &event);
    while (event.type != Expose);
    draw();
  }
  ~PatternWindow() {
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }

  // Whether screen pixel (sx, sy) lies on the pattern, and its colour there.
  bool covers(int sx, int sy) const { return sx >= x_ && sy >= y_ && sx < x_ + width_ && sy < y_ + height_; }
  std::vector<std::uint8_t> rgba_at(int sx, int sy) const {
    const int x = sx - x_, y = sy - y_;
    return {red_at(x, y), green_at(x, y), blue_at(x, y), 255};
  }

 private:
  void draw() {
    const int screen = DefaultScreen(dpy_);
    Visual* visual = DefaultVisual(dpy_, screen);
    XImage* image = XCreateImage(dpy_, visual, static_cast<unsigned>(DefaultDepth(dpy_, screen)), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height_));
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const unsigned long pixel = (static_cast<unsigned long>(red_at(x, y)) << 16) |
                                    (static_cast<unsigned long>(green_at(x, y)) << 8) | blue_at(x, y);
        XPutPixel(image, x, y, pixel);
      }
    }
    GC gc = XCreateGC(dpy_, window_, 0, nullptr);
    XPutImage(dpy_, window_, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    XFreeGC(dpy_, gc);
    XDestroyImage(image);
    XSync(dpy_, False);
  }

  Display* dpy_;
  Window window_ = 0;
  int x_, y_, width_, height_;
};

TEST(ScreenCapture, APatternOnTheScreenIsReadBackByteForByte) {
  Session s(Session::Options{});
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  PatternWindow pattern(display_of(s), 200, 150, 301, 203);

  // A monitor rectangle that starts off the pattern and is neither aligned nor even in width.
  const int left = 171, top = 93, width = 413, height = 291;
  const auto file = s.root() / "capture.rgba";
  auto answer = s.request(
      {{"op", "capture"}, {"x", left}, {"y", top}, {"width", width}, {"height", height}, {"path", file.string()}});
  ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
  EXPECT_EQ(answer["value"], (Json{{"width", width}, {"height", height}}));
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(pixels.size(), std::size_t{413} * 291 * 4);

  int wrong = 0, opaque = 0, on_pattern = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
      opaque += p[3] == 255;
      if (!pattern.covers(left + x, top + y)) continue;
      ++on_pattern;
      if (std::vector<std::uint8_t>(p, p + 4) != pattern.rgba_at(left + x, top + y) && wrong++ < 5) {
        ADD_FAILURE() << "pixel " << left + x << "," << top + y << " is " << int(p[0]) << "," << int(p[1]) << ","
                      << int(p[2]) << "," << int(p[3]);
      }
    }
  }
  EXPECT_EQ(on_pattern, 301 * 203);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(opaque, width * height);
}

// Runs in the notch page: the screenshot command's answer, described as JSON once it comes.
std::string start_screenshot(const std::string& args) {
  return "(window.__shot = null, window.__OVIX_IPC__.invoke('notch_capture_screenshot', " + args +
         ").then((b) => { const v = new Uint8Array(b); let size = null;"
         " for (let i = 2; i + 9 < v.length;) { const m = v[i + 1], n = (v[i + 2] << 8) | v[i + 3];"
         "  if (m >= 0xc0 && m <= 0xc2) { size = { height: (v[i + 5] << 8) | v[i + 6], width: (v[i + 7] << 8) | v[i + 8] };"
         "  break; } i += 2 + n; }"
         " window.__shot = { arrayBuffer: b instanceof ArrayBuffer, size }; },"
         " (e) => { window.__shot = { error: String(e) }; }), true)";
}

class ScreenshotFromTheNotch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
  }
  // The program with the stand-in service, once the notch page (and, unless its loads are made to
  // fail, the overlay page) has loaded.
  void start(std::vector<std::string> service_args = {}) {
    Session::Options options;
    options.with_service = true;
    const bool overlay_fails = !service_args.empty();
    options.service_args = std::move(service_args);
    session_ = std::make_unique<Session>(options);
    const std::string origin = OVIX_E2E_ORIGIN;
    ASSERT_TRUE(s().wait_for(
        "notch", "location.href === '" + origin + "/desktop/notch' && document.readyState === 'complete'", 60s))
        << s().eval("notch", "location.href").dump();
    if (!overlay_fails) {
      ASSERT_TRUE(s().wait_for("overlay", "window.__overlay !== undefined", 60s));
    }
  }
  Session& s() { return *session_; }
  bool overlay_visible() {
    auto w = s().window("overlay");
    return w && w->value("visible", false);
  }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto tool = spawn(argv, s().program_env(), s().root() / "xdotool.log");
    ASSERT_EQ(tool.wait(60s), 0);
  }
  std::unique_ptr<Session> session_;
};

TEST_F(ScreenshotFromTheNotch, AnAreaDraggedOnTheOverlayComesBackAsAJpegArrayBuffer) {
  start();
  s().eval("notch", start_screenshot("{ mode: 'area' }"));
  ASSERT_TRUE(s().wait_for("overlay", "window.__overlay.frozen !== null", 60s));
  // The page got the frozen image as bytes: the whole 1280 x 800 screen, under the 2560 px cap.
  EXPECT_EQ(s().eval("overlay", "window.__overlay.frozen"),
            (Json{{"arrayBuffer", true}, {"size", {{"height", 800}, {"width", 1280}}}}));
  EXPECT_TRUE(overlay_visible());

  // The user drags from a quarter of the screen in to three quarters.
  xdotool({"mousemove", "320", "200", "mousedown", "1", "mousemove", "640", "400", "mousemove", "960", "600", "mouseup",
           "1"});
  ASSERT_TRUE(s().wait_for("notch", "window.__shot !== null", 60s))
      << s().eval("overlay", "window.__overlay").dump() << " ";
  EXPECT_EQ(s().eval("notch", "window.__shot"),
            (Json{{"arrayBuffer", true}, {"size", {{"height", 400}, {"width", 640}}}}))
      << s().eval("overlay", "window.__overlay.sent").dump();
  EXPECT_TRUE(eventually([&] { return !overlay_visible(); }));
  EXPECT_EQ(s().eval("overlay", "window.__overlay.flashes"), 0);
}

// The user's keyboard, typed through the X server's test extension.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) throw std::runtime_error("cannot open " + display);
  }
  ~Keyboard() { XCloseDisplay(dpy_); }
  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), down ? True : False, CurrentTime);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
};

// Escape on the overlay cancels the selection, every time: the page hides the overlay while the
// key is still down, and the next selections must still hear their keys from the start.
TEST_F(ScreenshotFromTheNotch, EscapeCancelsEverySelectionInARow) {
  start();
  Keyboard keyboard(display_of(s()));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    s().eval("overlay", "(window.__overlay.keys = [], true)");
    s().eval("notch", start_screenshot("{ mode: 'area' }"));
    ASSERT_TRUE(
        s().wait_for("overlay", "window.__overlay.shown === " + std::to_string(round) + " && document.hasFocus()", 20s))
        << s().eval("overlay", "[window.__overlay, document.hasFocus()]").dump();
    // An ordinary key first, then Escape, released only once the overlay has gone.
    keyboard.key(XK_a, true);
    keyboard.key(XK_a, false);
    ASSERT_TRUE(s().wait_for("overlay", "window.__overlay.keys.includes('keyup a')", 20s))
        << s().eval("overlay", "window.__overlay.keys").dump();
    keyboard.key(XK_Escape, true);
    ASSERT_TRUE(s().wait_for("notch", "window.__shot !== null", 20s))
        << s().eval("overlay", "window.__overlay.keys").dump();
    EXPECT_TRUE(eventually([&] { return !overlay_visible(); }));
    keyboard.key(XK_Escape, false);
    EXPECT_EQ(s().eval("notch", "window.__shot.error"), "cancelled");
    EXPECT_EQ(s().eval("overlay", "window.__overlay.keys.slice(0, 3)"),
              (Json{"keydown a", "keyup a", "keydown Escape"}));
  }
}

TEST_F(ScreenshotFromTheNotch, AWholeScreenCaptureFlashesTheOverlayUntilItsPageEndsTheGlow) {
  start();
  s().eval("notch", start_screenshot("{}"));
  ASSERT_TRUE(s().wait_for("notch", "window.__shot !== null", 60s));
  EXPECT_EQ(s().eval("notch", "window.__shot"),
            (Json{{"arrayBuffer", true}, {"size", {{"height", 800}, {"width", 1280}}}}));
  ASSERT_TRUE(s().wait_for("overlay", "window.__overlay.flashes === 1"));
  EXPECT_TRUE(eventually([&] { return !overlay_visible(); }));
}

TEST_F(ScreenshotFromTheNotch, AnOverlayPageThatFailedToLoadIsLoadedAgainBeforeItIsShown) {
  // The service drops every request for the overlay page from the start, as if it were out of reach.
  start({"--drop", "/desktop/overlay"});
  // The engine's error page stands in for it: some text, and none of the page's own script.
  ASSERT_TRUE(s().wait_for("overlay",
                           "document.readyState === 'complete' && document.body !== null && "
                           "document.body.innerText.length > 0 && window.__overlay === undefined",
                           30s));
  ASSERT_TRUE(s().eval_async("notch", "fetch('/__e2e/serve/desktop/overlay').then((r) => r.ok)").value("value", false));

  // The capture says so instead of covering the screen with a dead window...
  s().eval("notch", start_screenshot("{ mode: 'area' }"));
  ASSERT_TRUE(s().wait_for("notch", "window.__shot !== null", 60s));
  EXPECT_EQ(s().eval("notch", "window.__shot.error"),
            "The screen selection couldn't be opened because its page didn't load. Try again in a moment.");
  EXPECT_FALSE(overlay_visible());
  // ...and has the page loaded again, so the next capture works.
  ASSERT_TRUE(s().wait_for("overlay", "window.__overlay !== undefined", 60s));
  s().eval("notch", start_screenshot("{ mode: 'area' }"));
  ASSERT_TRUE(s().wait_for("overlay", "window.__overlay.frozen !== null", 60s));
  s().eval("overlay", "(window.__OVIX_IPC__.invoke('overlay_cancel'), true)");
  ASSERT_TRUE(s().wait_for("notch", "window.__shot !== null", 60s));
  EXPECT_EQ(s().eval("notch", "window.__shot.error"), "cancelled");
}

}  // namespace
}  // namespace ovix::e2e
