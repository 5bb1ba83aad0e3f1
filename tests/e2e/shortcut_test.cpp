// The global shortcuts of the real program under Xvfb: keys typed through XTest, and a second X
// client that wants the same keys. One at a time, like the other cases that need the stand-in
// service (the notch page is one of its pages).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fstream>
#include <regex>
#include <thread>

#include "harness.h"
#include "support/x_errors.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

using testing::record_x_error;
using testing::x_requests_accepted;

// Another application on the same display: it types on the keyboard and wants keys for itself.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) throw std::runtime_error("cannot open " + display);
    XSetErrorHandler(record_x_error);
  }
  ~OtherClient() {
    if (window_) XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }

  // Grabs the key with every Caps Lock and Num Lock combination, as a desktop's shortcut daemon
  // would; false when the server refuses any of them because some client holds it. What was
  // granted is kept until `ungrab`.
  bool grab(KeySym keysym, unsigned modifiers) {
    return x_requests_accepted(dpy_, [&] {
      for (unsigned locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
        XGrabKey(dpy_, code(keysym), modifiers | locks, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
      }
    });
  }
  void ungrab(KeySym keysym, unsigned modifiers) {
    for (unsigned locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
      XUngrabKey(dpy_, code(keysym), modifiers | locks, DefaultRootWindow(dpy_));
    }
    XSync(dpy_, False);
  }

  // The keyboard: keys go down in the order given and come up in the reverse order.
  void press(std::initializer_list<KeySym> keysyms) {
    for (KeySym k : keysyms) XTestFakeKeyEvent(dpy_, code(k), True, CurrentTime);
    XSync(dpy_, False);
  }
  void release(std::initializer_list<KeySym> keysyms) {
    std::vector<KeySym> reversed(keysyms);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
      XTestFakeKeyEvent(dpy_, code(*it), False, CurrentTime);
    XSync(dpy_, False);
  }

  // A window of this client with the keyboard focus.
  void take_focus() {
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(dpy_, window_, KeyPressMask | StructureNotifyMask);
    XMapRaised(dpy_, window_);
    XEvent event;
    do XNextEvent(dpy_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  // Whether a press of the key reached this client's window within the time.
  bool received_press(KeySym keysym, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(dpy_)) {
        XEvent event;
        XNextEvent(dpy_, &event);
        if (event.type == KeyPress && event.xkey.keycode == code(keysym)) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  unsigned code(KeySym keysym) { return XKeysymToKeycode(dpy_, keysym); }

  Display* dpy_;
  Window window_ = 0;
};

// Where the program of this build keeps its preferences under the test's data folder.
std::filesystem::path prefs_file(const Session& session) {
  static const std::regex host(R"(https://([^:/]+))");
  std::smatch m;
  const std::string origin = OVIX_E2E_ORIGIN;
  std::regex_search(origin, m, host);
  std::string identifier;
  std::string rest = m[1].str();
  for (auto dot = rest.rfind('.'); dot != std::string::npos; dot = rest.rfind('.')) {
    identifier += rest.substr(dot + 1) + ".";
    rest.resize(dot);
  }
  identifier += rest + ".desktop";
  return session.root() / "data" / identifier / "desktop-prefs.json";
}

class ShortcutTest : public ::testing::Test {
 protected:
  void start(std::function<void(Session&)> before_program = {}) {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    session_ =
        std::make_unique<Session>(Session::Options{.with_service = true, .before_program = std::move(before_program)});
  }
  Session& s() { return *session_; }

  std::string service_page() const {
    return "location.href.startsWith('" + std::string(OVIX_E2E_ORIGIN) + "/') && document.readyState === 'complete'";
  }
  // The notch page has loaded and reported ready; from its first moment it records the shortcut
  // keys' events in window.__notch.keys, in arrival order.
  void wait_for_notch_page() {
    ASSERT_TRUE(s().wait_for("notch", service_page() + " && window.__notch && window.__notch.ready === 'ok'", 60s))
        << s().eval("notch", "[location.href, window.__notch && window.__notch.ready]");
  }
  Json keys_heard() { return s().eval("notch", "window.__notch.keys"); }

  // The reply as JSON text, or "error:" and the failure text.
  std::string invoke(const std::string& label, const std::string& command, const Json& args) {
    auto reply = s().eval_async(label, "window.__OVIX_IPC__.invoke('" + command + "', " + args.dump() + ")");
    if (reply.value("ok", false)) return reply["value"].dump();
    return "error:" + reply.value("error", std::string());
  }

  std::unique_ptr<Session> session_;
};

TEST_F(ShortcutTest, NotchKeyStrokesReachTheNotchPageInOrderAndARepeatingKeyIsOneStroke) {
  start();
  wait_for_notch_page();
  OtherClient keyboard(s().display());

  keyboard.press({XK_Control_L, XK_Shift_L, XK_space});
  keyboard.release({XK_Control_L, XK_Shift_L, XK_space});
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.keys.length >= 2", 60s)) << keys_heard();

  // Held past the keyboard's repeat delay, with a press of the key that is already down too:
  // still one press and one release. The modifiers come up before the key this time.
  keyboard.press({XK_Control_L, XK_Shift_L, XK_space});
  keyboard.press({XK_space});
  std::this_thread::sleep_for(800ms);
  keyboard.release({XK_Control_L, XK_Shift_L});
  keyboard.release({XK_space});
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.keys.length >= 4", 60s)) << keys_heard();

  // Escape, taken for the page, comes through the same key grabs after the stroke: once the page
  // has heard it, every event that the held key brought has reached the page before it.
  ASSERT_EQ(invoke("notch", "notch_capture_escape", {{"capture", true}}), "null");
  keyboard.press({XK_Escape});
  keyboard.release({XK_Escape});
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.keys.some((k) => k.event === 'notch:escape')", 60s))
      << keys_heard();
  Json heard = keys_heard();
  ASSERT_EQ(heard.size(), 5u) << heard.dump();
  EXPECT_EQ(heard[4], (Json{{"event", "notch:escape"}, {"payload", nullptr}}));
  heard.erase(4);
  for (const auto& h : heard) {
    EXPECT_EQ(h["event"], "notch:hotkey");
    EXPECT_EQ(h["payload"]["key"], "notch");
  }
  EXPECT_EQ(heard[0]["payload"], (Json{{"key", "notch"}, {"state", "pressed"}}));
  EXPECT_EQ(heard[1]["payload"]["state"], "released");
  EXPECT_TRUE(heard[1]["payload"]["tap"].is_boolean());
  EXPECT_TRUE(heard[1]["payload"]["heldMs"].is_number_unsigned());
  EXPECT_EQ(heard[2]["payload"], (Json{{"key", "notch"}, {"state", "pressed"}}));
  EXPECT_EQ(heard[3]["payload"]["state"], "released");
  EXPECT_EQ(heard[3]["payload"]["tap"], false);
  EXPECT_GE(heard[3]["payload"]["heldMs"].get<std::uint64_t>(), 260u);
}

TEST_F(ShortcutTest, AQuickTapOfTheNotchKeyOpensThePanelAndASecondOneAsksThePageToClose) {
  start();
  wait_for_notch_page();
  OtherClient keyboard(s().display());

  keyboard.press({XK_Control_L, XK_Shift_L, XK_space});
  keyboard.release({XK_Control_L, XK_Shift_L, XK_space});
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:open')", 60s))
      << s().eval("notch", "window.__notch");
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.keys.length >= 2", 60s)) << keys_heard();
  EXPECT_EQ(keys_heard()[1]["payload"]["tap"], true) << keys_heard();
  auto notch = s().window("notch");
  ASSERT_TRUE(notch);
  EXPECT_TRUE(notch->value("visible", false));

  keyboard.press({XK_Control_L, XK_Shift_L, XK_space});
  keyboard.release({XK_Control_L, XK_Shift_L, XK_space});
  EXPECT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:close')", 60s))
      << s().eval("notch", "window.__notch");
}

TEST_F(ShortcutTest, WithoutMinimizeToTrayClosingMainLeavesTheNotchUsableAndOnlyTheLastWindowEndsTheProgram) {
  start([](Session& session) {
    const auto file = prefs_file(session);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << Json{{"prefs", {{"minimizeToTray", false}}}}.dump();
  });
  wait_for_notch_page();
  const auto gone = [&](const std::string& label) { return eventually([&] { return !s().window(label); }); };
  ASSERT_TRUE(s().request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  ASSERT_TRUE(gone("main")) << "main was not destroyed";

  // "Open Ovix" finds no main window and builds none.
  ASSERT_TRUE(s().request({{"op", "tray"}, {"item", "tray-show"}}).value("ok", false));
  OtherClient keyboard(s().display());
  keyboard.press({XK_Control_L, XK_Shift_L, XK_space});
  keyboard.release({XK_Control_L, XK_Shift_L, XK_space});
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:open')", 10s))
      << s().eval("notch", "window.__notch");
  EXPECT_FALSE(s().window("main"));
  EXPECT_FALSE(s().program().wait(std::chrono::milliseconds(0))) << "the program ended";

  // The notch panel and the overlay are what keep it: once neither is left it ends with 0.
  ASSERT_TRUE(s().request({{"op", "close"}, {"label", "notch"}}).value("ok", false));
  ASSERT_TRUE(gone("notch"));
  EXPECT_FALSE(s().program().wait(std::chrono::milliseconds(0))) << "the program ended with the overlay left";
  ASSERT_TRUE(s().request({{"op", "close"}, {"label", "overlay"}}).value("ok", false));
  EXPECT_EQ(s().program().wait(std::chrono::seconds(15)), 0);
}

TEST_F(ShortcutTest, ACaptureKeyAnotherClientHoldsFailsTheSetWithTheUsersTextAndLeavesNoGrabOfOurs) {
  std::unique_ptr<OtherClient> other;
  start([&](Session& session) {
    const auto file = prefs_file(session);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << Json{{"prefs",
                                 {{"notchShortcut", "CmdOrCtrl+Shift+Space"},
                                  {"notchVoiceShortcut", "CmdOrCtrl+Alt+V"},
                                  {"notchCaptureShortcut", "CmdOrCtrl+Alt+K"}}}}
                               .dump();
    other = std::make_unique<OtherClient>(session.display());
    ASSERT_TRUE(other->grab(XK_k, ControlMask | Mod1Mask));
  });
  ASSERT_TRUE(other);
  ASSERT_TRUE(s().wait_for("main", service_page() + " && window.__OVIX_IPC__", 60s))
      << s().eval("main", "location.href");

  // Set-up could not have the set; a page that resumes it hears why.
  EXPECT_EQ(invoke("main", "notch_pause_shortcuts", {{"paused", true}}), "null");
  auto resumed = invoke("main", "notch_pause_shortcuts", {{"paused", false}});
  EXPECT_EQ(resumed, "error:Ctrl+Alt+K is already used by another app or by your system. Pick another shortcut.");

  // The notch and talk keys went back: the other client can have them, with every lock variant.
  EXPECT_TRUE(other->grab(XK_space, ControlMask | ShiftMask));
  EXPECT_TRUE(other->grab(XK_v, ControlMask | Mod1Mask));
  other->ungrab(XK_space, ControlMask | ShiftMask);
  other->ungrab(XK_v, ControlMask | Mod1Mask);

  // Once the capture key is free the set registers whole, and then the notch key is ours.
  other->ungrab(XK_k, ControlMask | Mod1Mask);
  EXPECT_EQ(invoke("main", "notch_pause_shortcuts", {{"paused", true}}), "null");
  EXPECT_EQ(invoke("main", "notch_pause_shortcuts", {{"paused", false}}), "null");
  EXPECT_FALSE(other->grab(XK_space, ControlMask | ShiftMask));
  EXPECT_FALSE(other->grab(XK_k, ControlMask | Mod1Mask));
}

TEST_F(ShortcutTest, EscapeCapturedByTheNotchPageIsGivenBackWhenThePageLoadsAgain) {
  start();
  wait_for_notch_page();
  OtherClient other(s().display());

  EXPECT_EQ(invoke("notch", "notch_capture_escape", {{"capture", true}}), "null");
  EXPECT_FALSE(other.grab(XK_Escape, 0)) << "Escape is not held by the program";
  other.press({XK_Escape});
  other.release({XK_Escape});
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.keys.length === 1", 60s)) << keys_heard();
  EXPECT_EQ(keys_heard()[0], (Json{{"event", "notch:escape"}, {"payload", nullptr}}));

  // The page goes away mid-capture, without a chance to give Escape back.
  s().eval("notch", "(window.__before = true, location.reload(), true)");
  ASSERT_TRUE(s().wait_for("notch", service_page() + " && window.__before === undefined", 60s));
  wait_for_notch_page();

  other.take_focus();
  other.press({XK_Escape});
  other.release({XK_Escape});
  EXPECT_TRUE(other.received_press(XK_Escape, 60s)) << "Escape did not reach the focused application";
}

}  // namespace
}  // namespace ovix::e2e
