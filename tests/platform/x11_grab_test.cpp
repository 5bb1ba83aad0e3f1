// The X11 shortcut facility on a private X server: what it grabs, what it refuses, and which
// strokes its handlers hear. Keys are typed through XTest on a second connection, as another
// application on the desktop would see the keyboard.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/loop.h"
#include "platform/gtk/shortcuts.h"
#include "shortcut/parse.h"
#include "support/private_display.h"
#include "support/x_errors.h"

// After the program's headers: Xlib defines Status as a macro, which would rewrite our own type.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace ovix::platform::gtk {
namespace {

using namespace std::chrono_literals;

using ovix::testing::record_x_error;
using ovix::testing::x_requests_accepted;

Accelerator keys(std::string_view text) {
  auto parsed = shortcut::parse_shortcut(text);
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

class X11Grabs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string started = testing::start_private_xvfb();
    ASSERT_EQ(started, "");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void SetUp() override {
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    XSetErrorHandler(record_x_error);
  }
  void TearDown() override {
    shortcuts_.stop();
    XCloseDisplay(other_);
  }

  // Another client's grab of the key with these modifiers; false when the server refused it.
  bool other_grabs(KeySym keysym, unsigned modifiers) {
    return x_requests_accepted(other_, [&] {
      XGrabKey(other_, XKeysymToKeycode(other_, keysym), modifiers, DefaultRootWindow(other_), False, GrabModeAsync,
               GrabModeAsync);
    });
  }
  void other_ungrabs(KeySym keysym, unsigned modifiers) {
    XUngrabKey(other_, XKeysymToKeycode(other_, keysym), modifiers, DefaultRootWindow(other_));
    XSync(other_, False);
  }

  void type(KeySym keysym, bool down) {
    XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, keysym), down ? True : False, CurrentTime);
    XSync(other_, False);
  }
  // Runs the main loop until `done` holds or the guard against a hang runs out.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
    }
    return done();
  }
  // Whatever is on its way arrives: the server answers a round trip after every event it sent.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
  }

  ShortcutHandler recorder(std::vector<std::string>& heard, std::string name) {
    return [&heard, name](ShortcutState state) {
      heard.push_back(name + (state == ShortcutState::Pressed ? " down" : " up"));
    };
  }

  Display* other_ = nullptr;
  GtkLoop loop_;
  X11Shortcuts shortcuts_{loop_};
};

TEST_F(X11Grabs, AStrokeIsOnePressThenOneReleaseWhateverTheLocksAndTheKeyRepeat) {
  std::vector<std::string> heard;
  ASSERT_TRUE(shortcuts_.register_shortcut(keys("Ctrl+Shift+Space"), recorder(heard, "notch")));
  // Held with Caps Lock and Num Lock on, pressed again while down, and let go after the
  // modifiers: the release is matched by its key.
  for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
    type(lock, true);
    type(lock, false);
  }
  type(XK_Control_L, true);
  type(XK_Shift_L, true);
  type(XK_space, true);
  type(XK_space, true);
  type(XK_Shift_L, false);
  type(XK_Control_L, false);
  type(XK_space, false);
  for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
    type(lock, true);
    type(lock, false);
  }
  ASSERT_TRUE(pump_until([&] { return heard.size() >= 2; }));
  settle();
  EXPECT_EQ(heard, (std::vector<std::string>{"notch down", "notch up"}));
  // The same keys without their modifiers are nobody's shortcut.
  type(XK_space, true);
  type(XK_space, false);
  settle();
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(X11Grabs, AHandlerIsNeverCalledAfterItsShortcutWasGivenBack) {
  std::vector<std::string> heard;
  ASSERT_TRUE(shortcuts_.register_shortcut(keys("Ctrl+Alt+J"), recorder(heard, "first")));
  type(XK_Control_L, true);
  type(XK_Alt_L, true);
  type(XK_j, true);
  ASSERT_TRUE(pump_until([&] { return heard.size() == 1; }));
  ASSERT_TRUE(shortcuts_.unregister_shortcut(keys("Ctrl+Alt+J")));
  // Taken again while the key is still down: the stroke that began before belongs to nobody.
  ASSERT_TRUE(shortcuts_.register_shortcut(keys("Ctrl+Alt+J"), recorder(heard, "second")));
  type(XK_j, false);
  type(XK_Alt_L, false);
  type(XK_Control_L, false);
  settle();
  EXPECT_EQ(heard, std::vector<std::string>{"first down"});
  type(XK_Control_L, true);
  type(XK_Alt_L, true);
  type(XK_j, true);
  type(XK_j, false);
  type(XK_Alt_L, false);
  type(XK_Control_L, false);
  ASSERT_TRUE(pump_until([&] { return heard.size() == 3; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"first down", "second down", "second up"}));
}

TEST_F(X11Grabs, ACombinationHeldElsewhereIsRefusedAndNoneOfItsVariantsStaysGrabbed) {
  // The other client holds one lock variant only: the whole registration fails.
  ASSERT_TRUE(other_grabs(XK_k, ControlMask | Mod1Mask | LockMask));
  auto refused = shortcuts_.register_shortcut(keys("Ctrl+Alt+K"), [](ShortcutState) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Ctrl+Alt+KeyK is held by another application or by the system");
  EXPECT_FALSE(shortcuts_.is_registered(keys("Ctrl+Alt+K")));
  for (unsigned locks : {0u, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
    EXPECT_TRUE(other_grabs(XK_k, ControlMask | Mod1Mask | locks)) << "variant " << locks << " was left grabbed";
    other_ungrabs(XK_k, ControlMask | Mod1Mask | locks);
  }
  other_ungrabs(XK_k, ControlMask | Mod1Mask | LockMask);

  // Free again: ours, with every variant, until given back.
  ASSERT_TRUE(shortcuts_.register_shortcut(keys("Ctrl+Alt+K"), [](ShortcutState) {}));
  for (unsigned locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
    EXPECT_FALSE(other_grabs(XK_k, ControlMask | Mod1Mask | locks)) << "variant " << locks;
  }
  ASSERT_TRUE(shortcuts_.unregister_shortcut(keys("Ctrl+Alt+K")));
  EXPECT_TRUE(other_grabs(XK_k, ControlMask | Mod1Mask));
  other_ungrabs(XK_k, ControlMask | Mod1Mask);
}

TEST_F(X11Grabs, TwoTextsForOneKeyAreOneCombinationAndThePlusKeyIsTheShiftedEqualsKey) {
  std::vector<std::string> heard;
  ASSERT_TRUE(shortcuts_.register_shortcut(keys("Ctrl++"), recorder(heard, "plus")));
  auto again = shortcuts_.register_shortcut(keys("Ctrl+Shift+Equal"), [](ShortcutState) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Ctrl+Shift+Equal is registered already");
  EXPECT_FALSE(shortcuts_.register_shortcut(keys("Ctrl+Plus"), [](ShortcutState) {}));
  type(XK_Control_L, true);
  type(XK_Shift_L, true);
  type(XK_equal, true);
  type(XK_equal, false);
  type(XK_Shift_L, false);
  type(XK_Control_L, false);
  ASSERT_TRUE(pump_until([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"plus down", "plus up"}));
  // Unknown to this program: giving it back fails and changes nothing.
  EXPECT_FALSE(shortcuts_.unregister_shortcut(keys("Ctrl+Shift+Equal")));
  EXPECT_TRUE(shortcuts_.is_registered(keys("Ctrl++")));
}

TEST_F(X11Grabs, RegistrationFromAnotherThreadIsCarriedOutOnTheMainLoop) {
  Status registered = fail("not run");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    registered = shortcuts_.register_shortcut(keys("Ctrl+Alt+M"), [](ShortcutState) {});
    done = true;
  });
  const bool answered = pump_until([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(registered);
  EXPECT_FALSE(other_grabs(XK_m, ControlMask | Mod1Mask));
}

}  // namespace
}  // namespace ovix::platform::gtk
