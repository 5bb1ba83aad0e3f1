// The main and secondary windows: how they are built, numbered and brought forward.
#include <gtest/gtest.h>

#include "app/windows.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using testing::ShellHarness;
using Strings = std::vector<std::string>;

// The test checks the settings the simulated window layer recorded for the label "main" after
// start, not a live window. The main window is frameless yet keeps its shadow, file drops stay
// off, the init script must carry the window kind as a JSON pair, and every webview callback must
// be set.
TEST(MainWindow, IsBuiltOnTheStartPageWithTheAppWindowSettings) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  const auto* main = h.sim.sim_windows().find("main");
  ASSERT_NE(main, nullptr);
  const auto& settings = main->settings;
  EXPECT_EQ(settings.page, platform::PageLocation::local("index.html"));
  EXPECT_EQ(settings.title, "Ovix");
  EXPECT_EQ(settings.inner_size, (platform::LogicalSize{1440, 900}));
  EXPECT_EQ(settings.min_inner_size, (platform::LogicalSize{960, 640}));
  EXPECT_TRUE(settings.resizable && settings.visible && settings.centered && settings.shadow &&
              settings.clipboard_access);
  EXPECT_FALSE(settings.decorations);
  EXPECT_FALSE(settings.file_drop_handling);
  EXPECT_NE(settings.init_script.find("\"windowKind\":\"main\""), std::string::npos);
  EXPECT_TRUE(settings.on_navigation && settings.on_new_window && settings.on_download_requested &&
              settings.on_download_finished && settings.on_title_changed && settings.on_permission &&
              settings.on_page_load);
}

// The background is light only when the Apps-scope flag reads true. Both false and an unreadable
// flag (nullopt) give the dark colour, and main and secondary windows always agree.
TEST(AppWindows, TakeTheirBackgroundFromTheAppThemeFlagDarkWhenUnreadable) {
  struct Case {
    std::optional<bool> light_apps;
    platform::Rgba expected;
  };
  for (const auto& c :
       {Case{true, kLightBackground}, Case{false, kDarkBackground}, Case{std::nullopt, kDarkBackground}}) {
    ShellHarness h;
    h.sim.sim_system().set_light_theme(platform::ThemeScope::Apps, c.light_apps);
    // In the true and false cases the System flag says the opposite of the Apps flag, so a
    // background that followed the System scope would fail. For nullopt it is set to false.
    h.sim.sim_system().set_light_theme(platform::ThemeScope::System, !c.light_apps.value_or(true));
    ASSERT_TRUE(h.start());
    auto label = open_secondary_window(h.app, "/");
    ASSERT_TRUE(label);
    EXPECT_EQ(h.sim.sim_windows().find("main")->settings.background, c.expected);
    EXPECT_EQ(h.sim.sim_windows().find(*label)->settings.background, c.expected);
  }
  // This pins the dark colour itself, so a changed constant fails here and not only through the
  // comparisons above.
  EXPECT_EQ(kDarkBackground, (platform::Rgba{17, 16, 16, 255}));
}

// Labels are "window-N" from a counter that each attempt advances, even a failed one. After
// window-1, a failed build of window-2 is followed by window-3, and closing window-3 still leads
// to window-4.
TEST(SecondaryWindows, AreNumberedFromOneAndAFailedBuildStillUsesItsNumber) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  EXPECT_EQ(open_secondary_window(h.app, "/a").value(), "window-1");
  // This arms the simulator so that building that one label fails with this message. The test then
  // checks that the message comes back as the error.
  h.sim.sim_windows().fail_create("window-2", "out of memory");
  auto failed = open_secondary_window(h.app, "/b");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "out of memory");
  EXPECT_EQ(open_secondary_window(h.app, "/c").value(), "window-3");
  // A closed window's number is not given out again.
  h.sim.sim_windows().user_close("window-3");
  EXPECT_EQ(open_secondary_window(h.app, "/d").value(), "window-4");
}

// Accepted paths keep their query and fragment, and dot segments are resolved ("/a/../b" opens
// "/b"). Every other case here falls back to the service home "/". That covers other site paths,
// absolute and scheme-relative URLs, a backslash start and the empty path. Secondary windows are
// smaller than the main one: 1280x840 with a minimum of 860x600.
TEST(SecondaryWindows, OpenTheServicePageOfThePathOrTheServiceHomeForARefusedPath) {
  struct Case {
    const char* path;
    std::string url;
  };
  const Case cases[] = {
      {"/library/item?tab=2#top", testing::service_url("/library/item?tab=2#top")},
      {"/a/../b", testing::service_url("/b")},
      {"/pricing", testing::service_url("/")},
      {"/about/team?x=1", testing::service_url("/")},
      {"https://evil.example/x", testing::service_url("/")},
      {"//evil.example/x", testing::service_url("/")},
      {"/\\evil.example", testing::service_url("/")},
      {"", testing::service_url("/")},
  };
  ShellHarness h;
  ASSERT_TRUE(h.start());
  // Every case runs in one harness, so each opens a new numbered window that is looked up by the
  // label it returned.
  for (const auto& c : cases) {
    auto label = open_secondary_window(h.app, c.path);
    ASSERT_TRUE(label) << c.path;
    const auto& settings = h.sim.sim_windows().find(*label)->settings;
    EXPECT_EQ(settings.page, platform::PageLocation::remote(c.url)) << c.path;
    EXPECT_EQ(settings.title, "Ovix");
    EXPECT_EQ(settings.inner_size, (platform::LogicalSize{1280, 840}));
    EXPECT_EQ(settings.min_inner_size, (platform::LogicalSize{860, 600}));
    EXPECT_NE(settings.init_script.find("\"windowKind\":\"secondary\""), std::string::npos);
    EXPECT_FALSE(settings.decorations);
  }
}

// Show first unminimizes, then shows, then focuses, in that order. Once the user has closed main,
// the call makes no request to any window at all.
TEST(ShowMainWindow, RestoresShowsAndFocusesAndDoesNothingOnceMainIsGone) {
  ShellHarness h;
  h.store_prefs(testing::prefs_with_minimize_to_tray(false));
  ASSERT_TRUE(h.start());
  // The log is cleared so that requests made during start are not counted.
  h.sim.sim_windows().clear_log();
  core::show_main_window(h.app);
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));

  h.sim.sim_windows().user_close("main");
  h.sim.sim_windows().clear_log();
  core::show_main_window(h.app);
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
}

// With nothing set the flag reads nullopt. Setting the Apps scope answers only that scope, and
// System still reads nullopt.
TEST(ReadPersonalizeFlag, AsksTheDesktopSetting) {
  ShellHarness h;
  EXPECT_EQ(read_personalize_flag(h.app, platform::ThemeScope::Apps), std::nullopt);
  h.sim.sim_system().set_light_theme(platform::ThemeScope::Apps, true);
  EXPECT_EQ(read_personalize_flag(h.app, platform::ThemeScope::Apps), true);
  EXPECT_EQ(read_personalize_flag(h.app, platform::ThemeScope::System), std::nullopt);
}

}  // namespace
}  // namespace ovix::app
