// The notch panel's state machine on the sim: what the window is asked to do and what its page is
// told, step by step, with the page reaching its ready state only through its own command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_harness.h"
#include "notch/panel.h"
#include "notch/window.h"

namespace ovix::notch {
namespace {

using app::testing::ShellHarness;
using platform::sim::Emission;
using Strings = std::vector<std::string>;

class NotchPanel : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start() {
    ASSERT_TRUE(h.start());
    forget();
  }

  // What was asked and sent so far is no longer looked at.
  void forget() {
    h.sim.sim_windows().clear_log();
    h.sim.sim_events().clear();
  }

  std::string call(const std::string& command, platform::CommandPayload payload = json::Json::object(),
                   const std::string& label = "notch") {
    auto reply = app::testing::invoke_from_service(h, label, command, std::move(payload));
    if (!reply) return "no reply";
    return (reply->kind == platform::CommandReply::Kind::ErrorText ? "error:" : "") + reply->text;
  }

  void page_ready() { ASSERT_EQ(call("notch_page_ready"), "null"); }

  // The user changes the preferences, as the service page in main saves them.
  void set_prefs(const core::DesktopPrefs& prefs) {
    ASSERT_EQ(call("set_desktop_prefs", json::Json{{"prefs", core::desktop_prefs_to_value(prefs)}}, "main"),
              core::desktop_prefs_to_json(prefs));
  }

  // A new document of the notch page commits, as the engine reports it.
  void page_load_starts() {
    auto& handler = h.sim.sim_windows().find("notch")->settings.on_page_load;
    handler("notch", app::testing::service_url("/desktop/notch"), platform::PageLoadEvent::Started);
  }

  Strings notch_requests() { return h.sim.sim_windows().request_log("notch"); }

  // Every event sent to the notch window, as "name payload".
  Strings notch_events() {
    Strings out;
    for (const auto& e : h.sim.sim_events().emitted()) {
      if (e.label == "notch") out.push_back(e.event + " " + e.payload);
    }
    return out;
  }

  platform::sim::SimWindow& notch() { return *h.sim.sim_windows().find("notch"); }
  core::AppState& state() { return h.state(); }

  ShellHarness h;
};

constexpr const char* kGeometry720 =
    R"(notch:geometry {"os":"windows","hasHardwareNotch":false,"notchWidth":0.0,"notchHeight":0.0,)"
    R"("windowWidth":720.0,"windowHeight":720.0})";

TEST_F(NotchPanel, CreatedHiddenClickThroughAndOutOfTheWay) {
  const auto& settings = notch().settings;
  EXPECT_FALSE(notch().visible);
  EXPECT_TRUE(notch().ignore_cursor);
  EXPECT_FALSE(notch().focusable);
  EXPECT_TRUE(settings.always_on_top && settings.skip_taskbar && settings.tool_window && settings.transparent);
  EXPECT_FALSE(settings.decorations || settings.focused || settings.resizable);
}

TEST_F(NotchPanel, ReadyPlacesResendsTheGeometryAndShows) {
  page_ready();
  EXPECT_EQ(notch_requests(), (Strings{"set_position", "set_size", "set_position", "show"}));
  // Set-up placed the window already, so the placement finds nothing new and only the resend goes.
  EXPECT_EQ(notch_events(), (Strings{kGeometry720}));
  EXPECT_TRUE(notch().visible);
  EXPECT_TRUE(notch().ignore_cursor);  // shown, but clicks still pass until the pointer reaches the page
  EXPECT_FALSE(state().notch_open.load());
  EXPECT_EQ(call("notch_get_geometry"),
            R"({"os":"windows","hasHardwareNotch":false,"notchWidth":0.0,"notchHeight":0.0,"windowWidth":720.0,)"
            R"("windowHeight":720.0})");
}

TEST_F(NotchPanel, ToggleBeforeTheReadyReportDoesNothing) {
  EXPECT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  EXPECT_TRUE(notch_requests().empty());
  EXPECT_TRUE(notch_events().empty());
  EXPECT_FALSE(state().notch_open.load());
}

TEST_F(NotchPanel, ToggleOpensThenOnlyAsksThePageToClose) {
  page_ready();
  h.sim.sim_screen().set_foreground(platform::NativeWindow{0x77});
  forget();

  EXPECT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  EXPECT_EQ(notch_requests(), (Strings{"set_position", "set_size", "set_position", "show", "set_ignore_cursor_events",
                                       "set_focusable", "set_focus"}));
  EXPECT_EQ(notch_events(), (Strings{R"(notch:open {"focus":true})"}));
  EXPECT_TRUE(state().notch_open.load() && state().notch_interactive.load());
  EXPECT_TRUE(notch().focused);
  EXPECT_FALSE(notch().ignore_cursor);

  forget();
  EXPECT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  EXPECT_TRUE(notch_requests().empty());
  EXPECT_EQ(notch_events(), (Strings{"notch:close null"}));
  EXPECT_TRUE(notch().visible);  // until the page reports the closed panel
}

TEST_F(NotchPanel, ClosingGivesTheFocusBackOnlyWhileThePanelStillHasIt) {
  auto& screen = h.sim.sim_screen();
  page_ready();
  screen.set_foreground(platform::NativeWindow{0x77});
  ASSERT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  screen.set_foreground(platform::NativeWindow{0x99});  // the panel in front, as the desktop sees it
  forget();
  EXPECT_EQ(call("notch_set_open", json::Json::parse(R"({"open":false})")), "null");
  EXPECT_EQ(notch_requests(), (Strings{"set_focusable"}));
  EXPECT_EQ(screen.foreground_window(), platform::NativeWindow{0x77});
  EXPECT_FALSE(notch().focusable);
  EXPECT_TRUE(notch().visible);

  // Opened again, then the user clicks into another application before the page closes it.
  ASSERT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  forget();
  h.sim.sim_windows().focus_changed("notch", false);
  screen.set_foreground(platform::NativeWindow{0x99});
  EXPECT_EQ(call("notch_set_open", json::Json::parse(R"({"open":false})")), "null");
  EXPECT_EQ(screen.foreground_window(), platform::NativeWindow{0x99});
  EXPECT_EQ(notch_events(), (Strings{"notch:blur null"}));

  // Closed already: nothing is given back, not even the focusable change.
  forget();
  EXPECT_EQ(call("notch_set_open", json::Json::parse(R"({"open":false})")), "null");
  EXPECT_TRUE(notch_requests().empty());
}

// Focused again while already in front (the page asks for the focus once more), the panel must
// not remember itself: closing it then gives the focus back to the application it came from.
TEST_F(NotchPanel, FocusedWhileInFrontTheNotchIsNeverTheWindowToGiveTheFocusBackTo) {
  auto& screen = h.sim.sim_screen();
  const auto own = h.sim.windows().native_handle("notch");
  ASSERT_TRUE(own);
  page_ready();
  screen.set_foreground(platform::NativeWindow{0x77});
  ASSERT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  screen.set_foreground(*own);  // the desktop now has the panel in front
  ASSERT_EQ(call("notch_focus"), "null");
  EXPECT_EQ(state().remembered_foreground_window.copy().value_or(std::nullopt), platform::NativeWindow{0x77});

  EXPECT_EQ(call("notch_set_open", json::Json::parse(R"({"open":false})")), "null");
  EXPECT_EQ(screen.foreground_window(), platform::NativeWindow{0x77});
}

TEST_F(NotchPanel, OpeningThroughTheCommandOnlySetsTheFlag) {
  page_ready();
  forget();
  EXPECT_EQ(call("notch_set_open", json::Json::parse(R"({"open":true})")), "null");
  EXPECT_TRUE(state().notch_open.load());
  EXPECT_TRUE(notch_requests().empty());
  EXPECT_TRUE(notch_events().empty());
  // Open, so the toggle now asks the page to close.
  EXPECT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  EXPECT_EQ(notch_events(), (Strings{"notch:close null"}));
}

TEST_F(NotchPanel, NotchFocusFocusesWithoutPlacingOrTellingThePage) {
  page_ready();
  forget();
  EXPECT_EQ(call("notch_focus"), "null");
  EXPECT_EQ(notch_requests(), (Strings{"set_ignore_cursor_events", "set_focusable", "set_focus"}));
  EXPECT_TRUE(notch_events().empty());
  EXPECT_TRUE(state().notch_open.load());
}

TEST_F(NotchPanel, ANewDocumentResetsThePanelAndTheGeometryOutlivesIt) {
  page_ready();
  ASSERT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  ASSERT_EQ(call("notch_set_hit_rect", json::Json::parse(R"({"rect":{"x":200,"y":0,"width":320,"height":40}})")),
            "null");
  h.sim.sim_clock().advance(std::chrono::seconds(7));
  h.settle_threads();
  forget();

  page_load_starts();
  EXPECT_EQ(notch_requests(), (Strings{"set_ignore_cursor_events", "hide"}));
  EXPECT_TRUE(notch_events().empty());
  EXPECT_FALSE(state().notch_ready.load() || state().notch_open.load() || state().notch_interactive.load());
  EXPECT_EQ(state().hit_rect.copy(), core::HitRect{});
  EXPECT_EQ(state().notch_reload.copy()->loading_since, h.sim.clock().now());
  EXPECT_TRUE(notch().ignore_cursor);
  EXPECT_FALSE(notch().visible);

  // The new page may ask for the geometry before it reports ready, and is sent it again after.
  EXPECT_NE(call("notch_get_geometry"), "null");
  forget();
  page_ready();
  EXPECT_EQ(notch_events(), (Strings{kGeometry720}));
  EXPECT_TRUE(notch().visible);
}

TEST_F(NotchPanel, AFailedPageGivesTheFocusBackHidesAndAsksForAReload) {
  auto& screen = h.sim.sim_screen();
  page_ready();
  screen.set_foreground(platform::NativeWindow{0x77});
  ASSERT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  const auto since = state().notch_reload.copy()->loading_since;
  screen.set_foreground(platform::NativeWindow{0x99});
  forget();

  EXPECT_EQ(call("notch_page_failed"), "null");
  EXPECT_EQ(notch_requests(), (Strings{"set_focusable", "set_ignore_cursor_events", "hide"}));
  EXPECT_EQ(screen.foreground_window(), platform::NativeWindow{0x77});
  const auto reload = *state().notch_reload.copy();
  EXPECT_TRUE(reload.reload_requested);
  EXPECT_EQ(reload.loading_since, since);  // a failure is no new load
  EXPECT_EQ(reload.attempts, 0u);
  EXPECT_FALSE(state().notch_ready.load() || state().notch_open.load());

  forget();
  EXPECT_EQ(call("toggle_notch_window", json::Json::object(), "main"), "null");
  EXPECT_TRUE(notch_requests().empty());
}

TEST_F(NotchPanel, SwitchedOffWhileLoadingThenOnAgainPlacesButDoesNotShow) {
  auto prefs = core::prefs_snapshot(state());
  prefs.notch_enabled = false;
  set_prefs(prefs);
  EXPECT_EQ(notch_requests(), (Strings{"set_content_protected", "hide"}));
  ASSERT_EQ(notch_events().size(), 2u);
  EXPECT_EQ(notch_events()[0].rfind("notch:prefs {", 0), 0u);
  EXPECT_EQ(notch_events()[1], "notch:close null");

  forget();
  prefs.notch_enabled = true;
  prefs.notch_hide_from_capture = true;
  set_prefs(prefs);
  EXPECT_EQ(notch_requests(), (Strings{"set_content_protected", "set_position", "set_size", "set_position"}));
  EXPECT_TRUE(notch().content_protected);
  EXPECT_FALSE(notch().visible);
}

TEST_F(NotchPanel, ReadyWhileSwitchedOffStaysHidden) {
  auto prefs = core::prefs_snapshot(state());
  prefs.notch_enabled = false;
  set_prefs(prefs);
  forget();
  page_ready();
  EXPECT_TRUE(notch_requests().empty());
  EXPECT_TRUE(notch_events().empty());
  EXPECT_TRUE(state().notch_ready.load());
  EXPECT_FALSE(notch().visible);
  // Switched on again: shown at once, the page being ready.
  prefs.notch_enabled = true;
  set_prefs(prefs);
  EXPECT_TRUE(notch().visible);
}

TEST_F(NotchPanel, TheHitRectangleIsKeptWithinTheWindow) {
  ASSERT_EQ(call("notch_set_hit_rect", json::Json::parse(R"({"rect":{"x":-5,"y":10,"width":900,"height":-1}})")),
            "null");
  EXPECT_EQ(state().hit_rect.copy(), (core::HitRect{0, 10, 720, 0}));
  EXPECT_TRUE(notch_requests().empty());
  EXPECT_TRUE(notch_events().empty());
}

// Without a compositing manager the window's see-through pixels would be drawn black: it shows
// only the part its page reports, and follows a compositor that comes and goes.
class NotchWithoutCompositor : public NotchPanel {
 protected:
  void SetUp() override {
    h.sim.sim_windows().set_composited(false);
    start();
  }
};

TEST_F(NotchWithoutCompositor, ShowsOnlyThePagesHitRectangleAndFollowsTheCompositor) {
  using Region = platform::VisibleRegion;
  const Region nothing = std::vector<platform::WindowRect>{};
  EXPECT_EQ(notch().visible_region, nothing);  // the page has reported no part yet
  page_ready();
  ASSERT_EQ(call("notch_set_hit_rect", json::Json::parse(R"({"rect":{"x":200.5,"y":0,"width":320,"height":40}})")),
            "null");
  EXPECT_EQ(notch().visible_region, (Region{{{200, 0, 321, 40}}}));

  // A compositor starts: the whole window shows, and a new rectangle asks nothing of the window.
  h.sim.sim_windows().set_composited(true);
  EXPECT_EQ(notch().visible_region, std::nullopt);
  forget();
  ASSERT_EQ(call("notch_set_hit_rect", json::Json::parse(R"({"rect":{"x":0,"y":0,"width":100,"height":40}})")), "null");
  EXPECT_TRUE(notch_requests().empty());
  // It stops: cut to the latest rectangle.
  h.sim.sim_windows().set_composited(false);
  EXPECT_EQ(notch().visible_region, (Region{{{0, 0, 100, 40}}}));

  // A new document has reported nothing yet.
  page_load_starts();
  EXPECT_EQ(notch().visible_region, nothing);
  EXPECT_FALSE(notch().visible);
}

TEST_F(NotchPanel, OpenInAppNavigatesTheMainWindowOnlyToInAppPaths) {
  page_ready();
  forget();
  EXPECT_EQ(call("notch_open_in_app", json::Json::parse(R"({"path":"/library?tab=2#top"})")), "null");
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));
  EXPECT_EQ(h.emitted("desktop:navigate"),
            (std::vector<Emission>{{"main", "desktop:navigate", R"("/library?tab=2#top")"}}));
  EXPECT_TRUE(notch_requests().empty());

  for (const std::string& path : std::vector<std::string>{
           "//x", "//evil.example/library", "https://evil.example/library",
           app::testing::look_alike_service_origin() + "/library", "/pricing", "/pricing/team", "library", ""}) {
    SCOPED_TRACE(path);
    forget();
    EXPECT_EQ(call("notch_open_in_app", json::Json{{"path", path}}), "error:That page can't be opened.");
    EXPECT_TRUE(h.sim.sim_windows().request_log("main").empty());
    EXPECT_TRUE(h.sim.sim_events().emitted().empty());
  }
}

TEST_F(NotchPanel, PrivacySettingsHaveNoPageOnThisDesktop) {
  for (const char* kind : {"screen", "microphone", "Screen", "camera", ""}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(call("notch_open_privacy_settings", json::Json{{"kind", kind}}),
              "error:There is no settings page for that here.");
  }
}

TEST_F(NotchPanel, TheShortcutHelpersGoThroughTheReadyGate) {
  show_notch_window(h.app);
  EXPECT_EQ(notch_requests(), (Strings{"set_position", "set_size", "set_position"}));
  trigger_notch_capture(h.app);
  EXPECT_EQ(notch_events().back(), "notch:capture null");  // sent though the panel stayed shut
  EXPECT_FALSE(notch().visible);

  page_ready();
  forget();
  show_notch_window(h.app);
  EXPECT_EQ(notch_requests(), (Strings{"set_position", "set_size", "set_position", "show"}));
  EXPECT_FALSE(state().notch_open.load());
  forget();
  trigger_notch_capture(h.app);
  EXPECT_TRUE(state().notch_open.load());
  EXPECT_EQ(notch_events(), (Strings{R"(notch:open {"focus":true})", "notch:capture null"}));
}

// Placement on the sim's monitors, through the program's own commands.
class NotchPlacementOnScreen : public NotchPanel {
 protected:
  void SetUp() override {}

  static platform::Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, std::uint32_t h, double scale,
                                   bool primary) {
    platform::Monitor m;
    m.name = std::move(name);
    m.position = {x, 0};
    m.size = m.work_size = {w, h};
    m.work_position = m.position;
    m.scale_factor = scale;
    m.primary = primary;
    return m;
  }
};

TEST_F(NotchPlacementOnScreen, TheSizeRequestIsLogicalAndComesOutScaled) {
  h.sim.sim_screen().set_monitors({monitor("hidpi", 0, 2732, 1536, 2.0, true)});
  start();
  notch().scale = 2.0;  // the window sits on that monitor
  page_ready();
  const auto& requests = h.sim.sim_windows().requests();
  const auto size = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return std::holds_alternative<platform::request::SetSize>(r.request);
  });
  ASSERT_NE(size, requests.end());
  EXPECT_EQ(std::get<platform::request::SetSize>(size->request).size, (platform::LogicalSize{720, 652}));
  EXPECT_EQ(notch().size, (platform::PhysicalSize{1440, 1304}));
  EXPECT_EQ(notch().position, (platform::PhysicalPosition{646, 0}));
  EXPECT_EQ(state().notch_placement.copy().value(), (core::NotchPlacement{2.0, 646, 0, 0, 0}));
}

TEST_F(NotchPlacementOnScreen, FollowsTheCursorUnlessPinnedToExactlyPrimary) {
  h.sim.sim_screen().set_monitors(
      {monitor("left", 0, 1920, 1080, 1.0, true), monitor("right", 1920, 2560, 1440, 1.0, false)});
  h.sim.sim_screen().set_cursor({2500, 700});
  start();
  page_ready();
  EXPECT_EQ(notch().position, (platform::PhysicalPosition{1920 + 920, 0}));

  for (const auto& [display, x] : {std::pair{"primary", 600}, std::pair{"Primary", 2840}}) {
    SCOPED_TRACE(display);
    auto prefs = core::prefs_snapshot(state());
    prefs.notch_display = display;
    set_prefs(prefs);
    EXPECT_EQ(notch().position.x, x);
  }
}

TEST_F(NotchPlacementOnScreen, EqualLogicalSizesSendTheGeometryOnce) {
  // 1920 x 1080 at 1.0 and 3840 x 2160 at 2.0 both give a 720 x 720 window.
  h.sim.sim_screen().set_monitors(
      {monitor("plain", 0, 1920, 1080, 1.0, true), monitor("double", 1920, 3840, 2160, 2.0, false)});
  h.sim.sim_screen().set_cursor({100, 100});
  start();
  EXPECT_EQ(call("notch_page_ready"), "null");
  forget();
  h.sim.sim_screen().set_cursor({3000, 100});
  show_notch_window(h.app);
  EXPECT_EQ(notch().position.x, 1920 + 1200);
  EXPECT_TRUE(notch_events().empty());
  EXPECT_EQ(state().notch_placement.copy().value(), (core::NotchPlacement{2.0, 3120, 0, 1920, 0}));

  // A smaller monitor changes the logical size, and the page hears of it once.
  h.sim.sim_screen().set_monitors(
      {monitor("plain", 0, 1920, 1080, 1.0, true), monitor("small", 1920, 1280, 720, 1.0, false)});
  show_notch_window(h.app);
  show_notch_window(h.app);
  EXPECT_EQ(notch_events(), (Strings{R"(notch:geometry {"os":"windows","hasHardwareNotch":false,"notchWidth":0.0,)"
                                     R"("notchHeight":0.0,"windowWidth":720.0,"windowHeight":612.0})"}));
}

TEST_F(NotchPlacementOnScreen, APlacementFromAnotherThreadRunsWholeOnTheMainLoop) {
  start();
  page_ready();
  forget();
  std::atomic<bool> done{false};
  std::thread other([&] {
    show_notch_window(h.app);  // its question whether the window exists is answered by the main loop
    place_notch_window(h.app);
    done = true;
  });
  ASSERT_TRUE(h.sim.sim_loop().pump_until([&] { return done.load(); }));
  other.join();
  h.sim.sim_loop().pump();
  EXPECT_EQ(notch_requests(),
            (Strings{"set_position", "set_size", "set_position", "show", "set_position", "set_size", "set_position"}));
}

TEST_F(NotchPlacementOnScreen, APostedShowIsDecidedWhenItRunsNotWhenItWasPosted) {
  start();
  page_ready();
  std::thread other([this] { show_notch_through_ready_gate(h.app); });  // posted while ready
  other.join();
  page_load_starts();  // a new document before the main loop gets to the show
  h.sim.sim_loop().pump();
  EXPECT_FALSE(notch().visible);
  EXPECT_EQ(notch_requests().back(), "hide");
}

}  // namespace
}  // namespace ovix::notch
