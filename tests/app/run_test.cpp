// Start-up and the ways out: closing the main window, tray quit, the last window,
// theme changes and the assembly handed to the platform.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/icons.h"
#include "app/run.h"
#include "app/tray.h"
#include "app/windows.h"
#include "core/prefs.h"
#include "shortcut/parse.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using platform::EventDecision;
using testing::prefs_with_minimize_to_tray;
using testing::ShellHarness;

TEST(ClosingMain, WithMinimizeToTrayHidesItAndKeepsRunning) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.sim.sim_windows().user_close("main"), EventDecision::Prevent);
  h.sim.sim_loop().pump();
  auto* main = h.sim.sim_windows().find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(h.sim.sim_windows().request_log("main").back(), "hide");
  EXPECT_FALSE(h.sim.sim_loop().exit_code());

  // The tray brings it back.
  h.sim.sim_tray().click_menu(kTrayId, tray_item::show);
  EXPECT_TRUE(h.sim.sim_windows().find("main")->visible);
}

// Whether a tray host shows the icon is asked at the close itself, so a host that appears or goes
// away after start-up counts. With no icon shown, hiding main would leave nothing on screen and no
// Quit: the close quits by the tray's Quit's own road (quitting set, an exit with 0) and main stays
// until the shutdown takes it down.
TEST(ClosingMain, HidesToTheTrayOnlyWhileAHostShowsTheIcon) {
  enum class Outcome { Hides, Quits, Closes };
  struct Case {
    const char* name;
    bool minimize_to_tray;
    bool host_at_start;
    bool host_at_close;
    Outcome outcome;
  };
  const Case cases[] = {
      {"host throughout", true, true, true, Outcome::Hides},
      {"no host ever", true, false, false, Outcome::Quits},
      {"host appeared after start-up", true, false, true, Outcome::Hides},
      {"host went away", true, true, false, Outcome::Quits},
      {"no host, minimize-to-tray off", false, false, false, Outcome::Closes},
  };
  for (const auto& c : cases) {
    ShellHarness h;
    h.store_prefs(prefs_with_minimize_to_tray(c.minimize_to_tray));
    h.sim.sim_tray().set_host(c.host_at_start);
    ASSERT_TRUE(h.start()) << c.name;
    h.sim.sim_tray().set_host(c.host_at_close);
    h.sim.sim_windows().clear_log();

    const auto decision = h.sim.sim_windows().user_close("main");
    h.sim.sim_loop().pump();
    const auto* main = h.sim.sim_windows().find("main");
    switch (c.outcome) {
      case Outcome::Hides:
        EXPECT_EQ(decision, EventDecision::Prevent) << c.name;
        ASSERT_NE(main, nullptr) << c.name;
        EXPECT_FALSE(main->visible) << c.name;
        EXPECT_EQ(h.sim.sim_windows().request_log("main"), std::vector<std::string>{"hide"}) << c.name;
        EXPECT_FALSE(h.state().quitting.load()) << c.name;
        EXPECT_TRUE(h.sim.sim_loop().exit_requests().empty()) << c.name;
        break;
      case Outcome::Quits:
        EXPECT_EQ(decision, EventDecision::Prevent) << c.name;
        ASSERT_NE(main, nullptr) << c.name;
        EXPECT_TRUE(main->visible) << c.name;
        EXPECT_TRUE(h.sim.sim_windows().request_log("main").empty()) << c.name;
        EXPECT_TRUE(h.state().quitting.load()) << c.name;
        EXPECT_EQ(h.sim.sim_loop().exit_requests(), std::vector<std::optional<int>>{0}) << c.name;
        EXPECT_EQ(h.sim.sim_loop().exit_code(), 0) << c.name;
        break;
      case Outcome::Closes:
        EXPECT_EQ(decision, EventDecision::Proceed) << c.name;
        EXPECT_EQ(main, nullptr) << c.name;
        EXPECT_FALSE(h.state().quitting.load()) << c.name;
        EXPECT_TRUE(h.sim.sim_loop().exit_requests().empty()) << c.name;
        break;
    }
  }
}

TEST(ClosingMain, WithoutMinimizeToTrayDestroysItWhileTheNotchKeepsTheProgramAndItsShortcut) {
  ShellHarness h;
  h.store_prefs(prefs_with_minimize_to_tray(false));
  ASSERT_TRUE(h.start());
  ASSERT_EQ(h.sim.invoke("notch", "notch_page_ready")->text, "null");
  EXPECT_EQ(h.sim.sim_windows().user_close("main"), EventDecision::Proceed);
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_windows().find("main"), nullptr);
  EXPECT_TRUE(h.sim.sim_loop().exit_requests().empty());
  EXPECT_FALSE(h.sim.sim_loop().exit_code());

  // "Open Ovix" finds no main window and does nothing; nothing builds it again.
  h.sim.sim_windows().clear_log();
  h.sim.sim_tray().click_menu(kTrayId, tray_item::show);
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  EXPECT_EQ(h.sim.sim_windows().find("main"), nullptr);

  // The notch key still opens the panel.
  const auto notch_key = shortcut::parse_shortcut(core::default_desktop_prefs().notch_shortcut);
  ASSERT_TRUE(notch_key);
  h.sim.sim_shortcuts().press(*notch_key);
  h.sim.sim_shortcuts().release(*notch_key);
  EXPECT_TRUE(h.state().notch_open.load());
  EXPECT_TRUE(h.sim.sim_windows().find("notch")->visible);

  // And the tray still ends it with 0.
  h.sim.sim_tray().click_menu(kTrayId, tray_item::quit);
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_loop().exit_code(), 0);
}

TEST(ClosingMain, WithoutMinimizeToTrayEndsWith0OnlyOnceNoWindowIsLeft) {
  // Without a notch panel there is no overlay either: the main window is the last window.
  ShellHarness h;
  h.store_prefs(prefs_with_minimize_to_tray(false));
  h.sim.sim_windows().fail_create("notch", "no compositor");
  ASSERT_TRUE(h.start());
  ASSERT_EQ(h.sim.sim_windows().labels(), std::vector<std::string>{"main"});
  h.sim.sim_windows().user_close("main");
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_loop().exit_code(), 0);
}

TEST(ClosingMain, WithoutMinimizeToTrayTheOverlayAloneKeepsTheProgram) {
  ShellHarness h;
  h.store_prefs(prefs_with_minimize_to_tray(false));
  ASSERT_TRUE(h.start());
  h.sim.sim_windows().user_close("main");
  h.sim.sim_windows().user_close("notch");
  h.sim.sim_loop().pump();
  ASSERT_EQ(h.sim.sim_windows().labels(), std::vector<std::string>{"overlay"});
  EXPECT_FALSE(h.sim.sim_loop().exit_code());

  h.sim.sim_windows().user_close("overlay");
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_loop().exit_code(), 0);
}

// Between the tray's Quit and the end of the loop, closing main is let through even though
// closing it would otherwise hide it to the tray.
TEST(ClosingMain, AfterTheTraysQuitIsNotRefused) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  ASSERT_TRUE(core::prefs_snapshot(h.state()).minimize_to_tray);
  h.sim.sim_tray().click_menu(kTrayId, tray_item::quit);
  EXPECT_EQ(h.sim.sim_windows().user_close("main"), EventDecision::Proceed);
}

TEST(LastWindow, SecondaryWindowsKeepTheProgramUntilTheLastOneCloses) {
  ShellHarness h;
  h.store_prefs(prefs_with_minimize_to_tray(false));
  h.sim.sim_windows().fail_create("notch", "no compositor");
  ASSERT_TRUE(h.start());
  auto first = open_secondary_window(h.app, "/library");
  auto second = open_secondary_window(h.app, "/search");
  ASSERT_TRUE(first && second);

  h.sim.sim_windows().user_close("main");
  h.sim.sim_windows().user_close(*first);
  h.sim.sim_loop().pump();
  EXPECT_FALSE(h.sim.sim_loop().exit_code());

  h.sim.sim_windows().user_close(*second);
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_loop().exit_code(), 0);
}

TEST(LastWindow, ClosingEveryAppWindowLeavesTheProgramToTheNotch) {
  ShellHarness h;
  h.store_prefs(prefs_with_minimize_to_tray(false));
  ASSERT_TRUE(h.start());
  auto label = open_secondary_window(h.app, "/library");
  ASSERT_TRUE(label);
  h.sim.sim_windows().user_close(*label);
  h.sim.sim_windows().user_close("main");
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_windows().labels(), (std::vector<std::string>{"notch", "overlay"}));
  EXPECT_TRUE(h.sim.sim_loop().exit_requests().empty());
}

TEST(LastWindow, WithMinimizeToTrayClosingSecondaryWindowsNeverExits) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  auto label = open_secondary_window(h.app, "/library");
  ASSERT_TRUE(label);
  h.sim.sim_windows().user_close("main");  // hidden, not closed
  h.sim.sim_windows().user_close(*label);
  h.sim.sim_loop().pump();
  EXPECT_EQ(h.sim.sim_windows().find(*label), nullptr);
  EXPECT_FALSE(h.sim.sim_loop().exit_code());
}

// The tray's Quit and the session asking the program to end (a logout's SIGTERM) are the roads to
// quitting: both leave with 0 under either minimize-to-tray setting.
TEST(Quit, TheTrayAndTheSessionEndWith0WithAndWithoutMinimizeToTray) {
  const std::pair<const char*, std::function<void(platform::sim::SimPlatform&)>> ways[] = {
      {"tray", [](platform::sim::SimPlatform& sim) { sim.sim_tray().click_menu(kTrayId, tray_item::quit); }},
      {"session", [](platform::sim::SimPlatform& sim) { sim.session_ends(); }},
  };
  for (const auto& [name, quit] : ways) {
    for (const bool minimize_to_tray : {true, false}) {
      ShellHarness h;
      h.store_prefs(prefs_with_minimize_to_tray(minimize_to_tray));
      ASSERT_TRUE(h.start());
      quit(h.sim);
      h.sim.sim_loop().pump();
      EXPECT_TRUE(h.state().quitting.load()) << name << minimize_to_tray;
      EXPECT_EQ(h.sim.sim_loop().exit_code(), 0) << name << minimize_to_tray;
    }
  }
}

// Other exit requests (the last window gone, the system's) while the program is not quitting: the
// program stays on only where it has a tray to stay in.
TEST(ExitRequests, AreRefusedWithMinimizeToTrayWhileTheIconIsShownAndLetThroughOtherwise) {
  struct Case {
    bool minimize_to_tray;
    bool host;
    EventDecision expected;
  };
  for (const auto& c : {Case{true, true, EventDecision::Prevent}, Case{true, false, EventDecision::Proceed},
                        Case{false, true, EventDecision::Proceed}, Case{false, false, EventDecision::Proceed}}) {
    ShellHarness h;
    h.store_prefs(prefs_with_minimize_to_tray(c.minimize_to_tray));
    ASSERT_TRUE(h.start());
    h.sim.sim_tray().set_host(c.host);
    for (const std::optional<int> code : {std::optional<int>{7}, std::optional<int>{}}) {
      const platform::RunEvent exit{platform::RunEventKind::ExitRequested, code};
      EXPECT_EQ(on_run_event(h.app, exit), c.expected) << c.minimize_to_tray << c.host << code.has_value();
    }
    EXPECT_EQ(on_run_event(h.app, platform::RunEvent{platform::RunEventKind::Ready, std::nullopt}),
              EventDecision::Proceed);
  }
}

TEST(ThemeChange, OfTheMainWindowPicksTheTrayGlyphFromTheTaskbarSetting) {
  ShellHarness h;
  h.sim.sim_system().set_light_theme(platform::ThemeScope::System, false);
  ASSERT_TRUE(h.start());
  const auto white = h.sim.sim_tray().find(kTrayId)->icon;
  ASSERT_TRUE(white);

  h.sim.sim_system().set_light_theme(platform::ThemeScope::System, true);
  h.sim.sim_windows().theme_changed("main", platform::Theme::Light);
  const auto dark_glyph = h.sim.sim_tray().find(kTrayId)->icon;
  ASSERT_TRUE(dark_glyph);
  EXPECT_NE(*white, *dark_glyph);
  EXPECT_EQ(h.sim.sim_tray().icon_changes(), 1u);

  // Theme changes of other windows are not the main window's.
  h.sim.sim_windows().theme_changed("notch", platform::Theme::Dark);
  EXPECT_EQ(h.sim.sim_tray().icon_changes(), 1u);
}

TEST(Assembly, RegistersTheFacilitiesInOrderWithTheirSettings) {
  ShellHarness h;
  const auto wiring = make_app_wiring(h.app);
  using F = platform::Facility;
  std::vector<F> kinds;
  for (const auto& f : wiring.facilities) kinds.push_back(f.kind);
  EXPECT_EQ(kinds, (std::vector<F>{F::SingleInstance, F::DeepLink, F::Autostart, F::WindowState, F::Log}));
  const auto& window_state = std::get<platform::WindowStateSettings>(wiring.facilities[3].settings);
  EXPECT_EQ(window_state.denylist, (std::vector<std::string>{"notch", "overlay"}));
  EXPECT_EQ(window_state.file_name, ".window-state.json");
  EXPECT_EQ(std::get<platform::LogSettings>(wiring.facilities[4].settings).max_file_size, 40000u);
  EXPECT_EQ(std::get<json::Json>(wiring.facilities[2].settings)["launcher"], 0);
  EXPECT_EQ(wiring.deep_link_schemes, std::vector<std::string>{"ovix"});
  EXPECT_EQ(wiring.identifier, testing::embedded_context()->config.identifier);
  ASSERT_TRUE(wiring.assets);
  const auto start_page = wiring.assets("/");
  EXPECT_EQ(start_page.status, 200);
  EXPECT_NE(start_page.body.find("<html"), std::string::npos);
  EXPECT_TRUE(wiring.commands && wiring.setup && wiring.on_second_instance);
}

// The platform gets the default window icon once, in pixels, with the assembly: every window it
// builds carries it. A context without one, or with an image that does not decode, hands over
// none, and the program starts all the same.
TEST(Assembly, HandsThePlatformTheDefaultWindowIconInPixels) {
  const auto embedded = testing::embedded_context();
  ASSERT_FALSE(embedded->default_window_icon_png.empty());
  {
    platform::sim::SimPlatform sim;
    ASSERT_TRUE(sim.loop().post([&] { sim.sim_tray().click_menu(kTrayId, tray_item::quit); }));
    ASSERT_EQ(run(sim, embedded), 0);
    const auto& icon = sim.wiring().window_icon;
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 128u);
    EXPECT_EQ(icon->height, 128u);
    EXPECT_EQ(*icon, decode_png(embedded->default_window_icon_png).value());
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
  };
  for (const auto& c : {Case{"no icon", {}}, Case{"not a PNG", {'I', 'C', 'O', 'N'}}}) {
    auto context = std::make_shared<AppContext>(*embedded);
    context->default_window_icon_png = c.png;
    platform::sim::SimPlatform sim;
    ASSERT_TRUE(sim.loop().post([&] { sim.sim_tray().click_menu(kTrayId, tray_item::quit); }));
    EXPECT_EQ(run(sim, context), 0) << c.name;
    EXPECT_FALSE(sim.wiring().window_icon) << c.name;
    EXPECT_EQ(sim.sim_windows().created(), (std::vector<std::string>{"main", "notch", "overlay"})) << c.name;
  }
}

TEST(Run, ASecondStartHandsOverAndEndsWith0WithoutSetUp) {
  platform::sim::SimPlatform sim;
  sim.simulate_running_instance({"ovix-desktop", "ovix://new"});
  EXPECT_EQ(run(sim, testing::embedded_context()), 0);
  EXPECT_FALSE(sim.setup_ran());
  EXPECT_TRUE(sim.sim_windows().created().empty());
}

TEST(Run, RunsUntilTheTrayQuitsAndReturnsItsCode) {
  platform::sim::SimPlatform sim;
  ASSERT_TRUE(sim.loop().post([&] { sim.sim_tray().click_menu(kTrayId, tray_item::quit); }));
  EXPECT_EQ(run(sim, testing::embedded_context()), 0);
  EXPECT_TRUE(sim.setup_ran());
  EXPECT_EQ(sim.sim_windows().created(), (std::vector<std::string>{"main", "notch", "overlay"}));
  // The notch key that set-up took is given back on the way out.
  EXPECT_TRUE(sim.sim_shortcuts().registered().empty());
}

TEST(Run, ASetUpThatFailsEndsWith101AndSaysWhyOnTheWayOut) {
  platform::sim::SimPlatform sim;
  sim.sim_tray().fail_create("no status notifier host");
  EXPECT_EQ(run(sim, testing::embedded_context()), 101);
  ASSERT_TRUE(sim.start_failure());
  EXPECT_EQ(sim.start_failure()->message, "error while running Ovix Desktop: no status notifier host");
  EXPECT_TRUE(sim.sim_windows().created().empty());
}

}  // namespace
}  // namespace ovix::app
