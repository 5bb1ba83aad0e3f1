// The X11 screen's pointer reading on a private X server: the primary button under the user's
// button mapping, read the same way by the thread's own probe and by the main-thread fallback,
// and a probe that a thread opens while the main thread is busy.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/gtk/loop.h"
#include "platform/gtk/screen.h"
#include "support/private_display.h"

// After the program's headers: Xlib defines Status as a macro, which would rewrite our own type.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace ovix::platform::gtk {
namespace {

class X11Pointer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(testing::start_private_xvfb(), "");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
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

}  // namespace
}  // namespace ovix::platform::gtk
