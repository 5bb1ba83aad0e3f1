// The notch page's screenshot command end to end on the sim: monitor choice, the notch's exclusion
// from capture, both roads, the overlay's selection and glow, and the waits on a clock the test
// moves.
#include <gtest/gtest.h>

#include "core/timer_thread.h"
#include "overlay/flash.h"
#include "overlay/window.h"
#include "support/capture_scenario.h"

namespace ovix::overlay {
namespace {

using namespace std::chrono_literals;

using testing::CaptureScenario;
using testing::JpegSize;
using testing::monitor;
using Strings = std::vector<std::string>;

// Builds the overlay_finish_area payload. The four numbers are fractions of the captured monitor,
// so 0.25, 0.25, 0.5, 0.5 selects its middle quarter.
json::Json area_json(double x, double y, double width, double height) {
  return json::Json{{"area", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}

class Screenshot : public CaptureScenario {
 protected:
  // Replaces the sim's monitors and sets the pointer; together these decide which monitor the next
  // screenshot captures.
  void use_monitors(std::vector<platform::Monitor> monitors, platform::PhysicalPosition cursor) {
    h.sim.sim_screen().set_monitors(std::move(monitors));
    h.sim.sim_screen().set_cursor(cursor);
  }
  // Hides made on the overlay after its latest show.
  std::size_t hides_since_last_show() {
    auto log = requests("overlay");
    std::size_t hides = 0;
    // Walks the overlay's request log from the newest entry back to the latest show, adding one
    // for each hide. A log with no show counts every hide.
    for (auto it = log.rbegin(); it != log.rend() && *it != "show"; ++it) hides += *it == "hide";
    return hides;
  }
  std::shared_ptr<core::TimerThread> flash_timer() { return h.state().flash_timer.copy().value(); }
};

TEST_F(Screenshot, OnlyTheExactWordAreaTakesTheAreaRoad) {
  start();
  struct Row {
    const char* name;
    json::Json payload;
    bool area;
  };
  // Only the last row takes the area road. Every other row gets a whole 1920 by 1080 image and
  // emits no overlay:select.
  const Row rows[] = {
      {"absent", json::Json::object(), false},
      {"null", json::Json{{"mode", nullptr}}, false},
      {"empty", json::Json{{"mode", ""}}, false},
      {"capitalised", json::Json{{"mode", "Area"}}, false},
      {"trailing space", json::Json{{"mode", "area "}}, false},
      {"area", json::Json{{"mode", "area"}}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The select count is read before each row, so each row is checked by its own change in the
    // count.
    const auto selects = count_emitted("overlay:select");
    screenshot(row.name, row.payload);
    if (row.area) {
      // An area row waits for its selection and then cancels it from the overlay page, so the
      // screenshot's answer is the cancellation and not an image.
      wait_for_selection(selects + 1);
      EXPECT_EQ(overlay_command("overlay_cancel").text, "null");
      EXPECT_EQ(error_of(row.name), "cancelled");
    } else {
      EXPECT_EQ(jpeg_of(row.name), (JpegSize{1920, 1080}));
      EXPECT_EQ(count_emitted("overlay:select"), selects);
    }
  }
  // A mode of the wrong type is not treated as absent: the command rejects its arguments with the
  // type error's text.
  screenshot("number", json::Json{{"mode", 5}});
  EXPECT_EQ(error_of("number"),
            "invalid args `mode` for command `notch_capture_screenshot`: invalid type: integer `5`, expected a string");
}

TEST_F(Screenshot, TheWholeMonitorIsRepliedAtMost2000PixelsWide) {
  start();
  // A monitor within the limit comes back unscaled. Larger ones are scaled on their longer side
  // with the aspect kept: 2560x1440 becomes 2000x1125 and the portrait 1440x2560 becomes
  // 1125x2000.
  const struct {
    platform::PhysicalSize monitor;
    JpegSize reply;
  } rows[] = {{{1920, 1080}, {1920, 1080}},
              {{2560, 1440}, {2000, 1125}},
              {{2001, 1080}, {1999, 1079}},
              {{1440, 2560}, {1125, 2000}}};
  for (const auto& row : rows) {
    // One primary monitor at the origin with the pointer inside it, so only the size changes
    // between rows.
    use_monitors({monitor("only", 0, 0, row.monitor.width, row.monitor.height, true)}, {5, 5});
    const auto tag = std::to_string(row.monitor.width) + "x" + std::to_string(row.monitor.height);
    screenshot(tag);
    EXPECT_EQ(jpeg_of(tag), row.reply) << tag;
  }
}

TEST_F(Screenshot, TheMonitorUnderThePointerElseThePrimaryOneIsCaptured) {
  start();
  const auto left = monitor("left", 0, 0, 1600, 900, true);
  const auto right = monitor("right", 1600, 0, 1280, 1024, false);
  // The pointer at x 2000 lies in the right monitor, which starts at 1600. Its 1280x1024 is
  // captured even though it is not the primary.
  use_monitors({left, right}, {2000, 500});
  screenshot("under the pointer");
  EXPECT_EQ(jpeg_of("under the pointer"), (JpegSize{1280, 1024}));

  // A pointer outside both monitors falls back to the primary, left one.
  use_monitors({left, right}, {-50, 5000});
  screenshot("pointer off every monitor");
  EXPECT_EQ(jpeg_of("pointer off every monitor"), (JpegSize{1600, 900}));

  use_monitors({}, {0, 0});
  // Clearing the log lets the checks below show that a screenshot with no monitor sends no request
  // to the notch or the overlay.
  h.sim.sim_windows().clear_log();
  screenshot("no monitor");
  EXPECT_EQ(error_of("no monitor"), "No screen to capture.");
  EXPECT_TRUE(requests("notch").empty());
  EXPECT_TRUE(requests("overlay").empty());
}

// One row of the parameterised test: the notch's hide-from-capture preference and, when set, the
// text the capture is made to fail with.
struct ExclusionCase {
  const char* name;
  bool hide_pref;
  std::optional<std::string> capture_error;
};

class NotchExclusion : public Screenshot, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(NotchExclusion, TheNotchIsLeftOutOfTheCaptureAndThenFollowsItsPreferenceAgain) {
  const auto& row = GetParam();
  auto prefs = core::default_desktop_prefs();
  prefs.notch_hide_from_capture = row.hide_pref;
  start(prefs);
  // With nullopt the capture succeeds; with a string it fails with that text.
  h.sim.sim_screen().fail_capture(row.capture_error);
  h.sim.sim_windows().clear_log();
  screenshot("shot");
  auto r = reply("shot");
  if (row.capture_error) {
    EXPECT_EQ(r.text, "Couldn't take a screenshot: " + *row.capture_error);
  } else {
    EXPECT_EQ(r.kind, platform::CommandReply::Kind::RawBody);
  }
  // The exclusion requests can come after the reply, so the test pumps until there are two. The
  // first hides the notch for the capture, and the second restores its preference whether or not
  // the capture failed.
  ASSERT_TRUE(pump_until([&] { return exclusion_requests("notch").size() == 2; }));
  EXPECT_EQ(exclusion_requests("notch"), (std::vector<bool>{true, row.hide_pref}));
  EXPECT_EQ(window("notch").content_protected, row.hide_pref);
}

INSTANTIATE_TEST_SUITE_P(SuccessAndFailure, NotchExclusion,
                         ::testing::Values(ExclusionCase{"ShownAndCaptured", false, std::nullopt},
                                           ExclusionCase{"ShownAndFailed", false, "the server went away"},
                                           ExclusionCase{"HiddenAndCaptured", true, std::nullopt},
                                           ExclusionCase{"HiddenAndFailed", true, "the server went away"}),
                         [](const ::testing::TestParamInfo<ExclusionCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(Screenshot, OverlappingCapturesKeepTheNotchExcludedUntilTheLastOneEnds) {
  start();
  // The first capture is held inside the screen, so a second capture can start and finish while
  // the first is still running.
  h.sim.sim_screen().hold_next_capture();
  screenshot("slow");
  ASSERT_TRUE(pump_until([&] { return h.sim.sim_screen().capture_held(); }));
  screenshot("quick");
  EXPECT_EQ(jpeg_of("quick"), (JpegSize{1920, 1080}));
  h.sim.sim_loop().pump();
  // Even after the quick capture's end is pumped, the notch stays protected because the slow
  // capture has not ended.
  EXPECT_TRUE(window("notch").content_protected) << "the quick capture's end let the notch into the slow one";

  h.sim.sim_screen().release_held_capture();
  EXPECT_EQ(jpeg_of("slow"), (JpegSize{1920, 1080}));
  // Only once the held capture ends does the notch go back to the default preference of being
  // visible to capture.
  ASSERT_TRUE(pump_until([&] { return !window("notch").content_protected; }));
}

TEST_F(Screenshot, APreferencesSaveDuringACaptureKeepsTheNotchOutAndTheEndFollowsTheSavedOne) {
  start();
  // The settings page saves the notch's preference while the capture is being taken.
  const auto save_hide_from_capture = [&](bool hide) {
    // Starts from the default preferences as a JSON value and changes only the notch's capture
    // flag, then saves through the main window's command.
    auto prefs = core::desktop_prefs_to_value(core::default_desktop_prefs());
    prefs["notchHideFromCapture"] = hide;
    auto r = app::testing::invoke_from_service(h, "main", "set_desktop_prefs", json::Json{{"prefs", prefs}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, platform::CommandReply::Kind::JsonBody) << r->text;
  };
  // Hidden, shown, hidden again: each capture ends on the preference saved during it.
  const bool saved_during[] = {true, false, true};
  // Each round holds a capture, saves a preference while it runs, and then checks the notch
  // afterwards. The notch stays protected until the capture ends and then follows the saved value.
  // The values alternate, which shows each end reads the latest save.
  for (std::size_t i = 0; i < std::size(saved_during); ++i) {
    SCOPED_TRACE(i);
    const auto tag = "shot " + std::to_string(i);
    h.sim.sim_screen().hold_next_capture();
    screenshot(tag);
    ASSERT_TRUE(pump_until([&] { return h.sim.sim_screen().capture_held(); }));
    // Pumping applies the exclusion posted when the capture began.
    h.sim.sim_loop().pump();
    ASSERT_TRUE(window("notch").content_protected);

    save_hide_from_capture(saved_during[i]);
    EXPECT_TRUE(window("notch").content_protected) << "the save let the notch into the capture";

    h.sim.sim_screen().release_held_capture();
    EXPECT_EQ(jpeg_of(tag), (JpegSize{1920, 1080}));
    h.sim.sim_loop().pump();  // the capture's end was posted before its reply
    EXPECT_EQ(window("notch").content_protected, saved_during[i]);
  }
}

// The overlay gets a frozen image scaled to 2560x1440, but the selection is cut from the full
// 3840x2160 capture. So the middle quarter is 1920x1080 rather than 1280x720.
TEST_F(Screenshot, AnAreaIsCutFromTheFullSizeCaptureAndNeverFlashes) {
  start();
  use_monitors({monitor("wide", 0, 0, 3840, 2160, true)}, {100, 100});
  area_screenshot("area");
  wait_for_selection(1);
  EXPECT_EQ(testing::jpeg_size(overlay_command("overlay_frozen_image").bytes), (JpegSize{2560, 1440}));
  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0.25, 0.25, 0.5, 0.5)).text, "null");
  // The selected quarter keeps the monitor's own resolution.
  EXPECT_EQ(jpeg_of("area"), (JpegSize{1920, 1080}));
  // An area capture emits no flash. Finishing it hides the overlay and leaves no overlay session.
  EXPECT_EQ(count_emitted("overlay:flash"), 0u);
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_FALSE(h.state().overlay_session.copy().value());
}

TEST_F(Screenshot, AnAreaTooSmallToCropIsCancelled) {
  start();
  area_screenshot("sliver");
  wait_for_selection(1);
  // A width of 0.0005 of 1920 pixels is 0.96, less than one pixel, so nothing can be cropped and
  // the capture answers cancelled.
  overlay_command("overlay_finish_area", area_json(0.5, 0.5, 0.0005, 0.5));
  EXPECT_EQ(error_of("sliver"), "cancelled");
}

TEST_F(Screenshot, ASecondAreaCaptureCancelsTheFirstWhichNeverTakesTheSecondsCapture) {
  start();
  area_screenshot("first");
  wait_for_selection(1);
  // The monitor changes between the two area captures. The second's 800x600 result shows that it
  // used its own 1600x1200 capture.
  use_monitors({monitor("other", 0, 0, 1600, 1200, true)}, {10, 10});
  area_screenshot("second");
  // Starting the second area capture answers the first as cancelled.
  EXPECT_EQ(error_of("first"), "cancelled");
  wait_for_selection(2);
  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0, 0, 0.5, 0.5)).text, "null");
  EXPECT_EQ(jpeg_of("second"), (JpegSize{800, 600}));
}

TEST_F(Screenshot, ASelectionLeftAloneFor600SecondsIsCancelledWhileTheOverlayWaitsForItsPage) {
  start();
  area_screenshot("answered late");
  wait_for_selection(1);
  // 599 seconds is just inside the limit, so a late answer still gets its image.
  h.sim.sim_clock().advance(599s);
  overlay_command("overlay_finish_area", area_json(0, 0, 1, 1));
  EXPECT_EQ(jpeg_of("answered late"), (JpegSize{1920, 1080}));

  area_screenshot("left alone");
  wait_for_selection(2);
  // At 600 seconds the selection is cancelled. The overlay stays up, focusable and holding its
  // frozen image until its page cancels.
  h.sim.sim_clock().advance(600s);
  EXPECT_EQ(error_of("left alone"), "cancelled");
  // The reply is the last thing the command does; whatever it left behind is on the main loop.
  h.sim.sim_loop().pump();
  EXPECT_TRUE(window("overlay").visible);
  EXPECT_TRUE(window("overlay").focusable);
  EXPECT_FALSE(window("overlay").ignore_cursor);
  EXPECT_EQ(overlay_command("overlay_frozen_image").kind, platform::CommandReply::Kind::RawBody);
  // Meanwhile a whole-monitor capture gets its image but no glow over the selection.
  screenshot("during");
  EXPECT_EQ(jpeg_of("during"), (JpegSize{1920, 1080}));
  EXPECT_EQ(count_emitted("overlay:flash"), 0u);

  // The page's own cancel puts the overlay away.
  EXPECT_EQ(overlay_command("overlay_cancel").text, "null");
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_TRUE(window("overlay").ignore_cursor);
  EXPECT_FALSE(window("overlay").focusable);
  // Once the page has cancelled, there is no frozen image left to serve.
  EXPECT_EQ(overlay_command("overlay_frozen_image").text, "Nothing to select.");

  // And the overlay serves later captures as before: a glow, then a selection.
  screenshot("after");
  EXPECT_EQ(jpeg_of("after"), (JpegSize{1920, 1080}));
  // The flash count rises from none to one: the glow comes back once the overlay is free.
  EXPECT_EQ(count_emitted("overlay:flash"), 1u);
  area_screenshot("next area");
  wait_for_selection(3);
  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0, 0, 0.5, 0.5)).text, "null");
  EXPECT_EQ(jpeg_of("next area"), (JpegSize{960, 540}));
}

TEST_F(Screenshot, ASelectionThatTimedOutLeavesANewerOneItsOwnAnswerAndCapture) {
  start();
  area_screenshot("timed out");
  wait_for_selection(1);
  h.sim.sim_clock().advance(600s);
  EXPECT_EQ(error_of("timed out"), "cancelled");

  // The next selection takes over the overlay that the first one left up.
  use_monitors({monitor("other", 0, 0, 1600, 1200, true)}, {10, 10});
  area_screenshot("newer");
  wait_for_selection(2);
  // The frozen image matches the new monitor's 1600x1200, so the newer selection does not reuse
  // the timed-out one's capture.
  EXPECT_EQ(testing::jpeg_size(overlay_command("overlay_frozen_image").bytes), (JpegSize{1600, 1200}));
  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0, 0, 0.5, 0.5)).text, "null");
  EXPECT_EQ(jpeg_of("newer"), (JpegSize{800, 600}));
  EXPECT_FALSE(window("overlay").visible);
  // Finishing the newer selection hides the overlay and leaves no overlay session.
  EXPECT_FALSE(h.state().overlay_session.copy().value());
}

TEST_F(Screenshot, TheGlowShowsOverTheWorkAreaWithoutFocusAndItsPageMayEndIt) {
  start();
  // The monitor starts at x 100. The glow is placed over its work area, which here begins 30
  // pixels down, giving position 100,30 and size 1600x870.
  use_monitors({monitor("only", 100, 0, 1600, 900, true)}, {200, 200});
  h.sim.sim_windows().clear_log();
  screenshot("shot");
  EXPECT_EQ(jpeg_of("shot"), (JpegSize{1600, 900}));
  // The overlay is positioned on both sides of its resize, made click-through and shown, with no
  // focus request.
  EXPECT_EQ(requests("overlay"),
            (Strings{"set_position", "set_size", "set_position", "set_ignore_cursor_events", "show"}));
  auto& overlay = window("overlay");
  EXPECT_EQ(overlay.position, (platform::PhysicalPosition{100, 30}));
  EXPECT_EQ(overlay.size, (platform::PhysicalSize{1600, 870}));
  EXPECT_TRUE(overlay.visible);
  EXPECT_FALSE(overlay.focused);
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_EQ(count_emitted("overlay:flash"), 1u);

  // The glow's page may end it early with overlay_flash_done, which hides the overlay.
  EXPECT_EQ(overlay_command("overlay_flash_done").text, "null");
  EXPECT_FALSE(overlay.visible);
}

// Without a compositing manager the overlay's see-through pixels would be drawn black over the
// monitor: the glow shows nothing of the window, whose timer and page still run as with one.
TEST_F(Screenshot, WithoutACompositorAFlashShowsNoneOfTheOverlayUnlessOneStarts) {
  h.sim.sim_windows().set_composited(false);
  start();
  use_monitors({monitor("only", 100, 0, 1600, 900, true)}, {200, 200});
  h.sim.sim_windows().clear_log();
  screenshot("shot");
  EXPECT_EQ(jpeg_of("shot"), (JpegSize{1600, 900}));
  // Without a compositor the flash adds a set_visible_region with an empty region. Nothing of the
  // overlay is drawn, yet the overlay is still shown and its flash emitted.
  EXPECT_EQ(requests("overlay"), (Strings{"set_position", "set_size", "set_position", "set_visible_region",
                                          "set_ignore_cursor_events", "show"}));
  const platform::VisibleRegion nothing = std::vector<platform::WindowRect>{};
  auto& overlay = window("overlay");
  EXPECT_EQ(overlay.visible_region, nothing);
  EXPECT_TRUE(overlay.visible);
  EXPECT_EQ(count_emitted("overlay:flash"), 1u);

  // While the overlay is shown its region follows the compositor: compositing on clears the cut to
  // a whole window, and compositing off restores the empty region.
  h.sim.sim_windows().set_composited(true);
  EXPECT_EQ(overlay.visible_region, std::nullopt);
  h.sim.sim_windows().set_composited(false);
  EXPECT_EQ(overlay.visible_region, nothing);

  // The flash's 2.5 seconds pass on the sim clock, and its timer then hides the overlay.
  h.sim.sim_clock().advance(2500ms);
  ASSERT_TRUE(pump_until([&] { return !window("overlay").visible; }));
}

// The selection's frozen image comes from its page a moment after the window shows: until then,
// the capture itself lies under the page, where without a compositor black would show.
TEST_F(Screenshot, WithoutACompositorASelectionShowsWholeOverItsCaptureUntilItEnds) {
  h.sim.sim_windows().set_composited(false);
  start();
  const auto only = monitor("only", 100, 0, 1600, 900, true);
  use_monitors({only}, {200, 200});
  screenshot("flash first");  // leaves the overlay cut to nothing
  ASSERT_TRUE(jpeg_of("flash first"));
  h.sim.sim_windows().clear_log();

  area_screenshot("area");
  wait_for_selection(1);
  h.sim.sim_loop().pump();
  // The selection first undoes the flash's empty region and lays the monitor's capture under the
  // page as a backdrop. Only then does it become focusable, show and take focus.
  EXPECT_EQ(requests("overlay"),
            (Strings{"set_position", "set_size", "set_position", "set_visible_region", "set_backdrop",
                     "set_ignore_cursor_events", "set_focusable", "show", "set_focus"}));
  auto& overlay = window("overlay");
  EXPECT_EQ(overlay.visible_region, std::nullopt);
  ASSERT_TRUE(overlay.backdrop);
  // The backdrop equals what the sim screen returns when it captures the same monitor.
  EXPECT_EQ(*overlay.backdrop, h.sim.sim_screen().capture_monitor(only).value());
  EXPECT_TRUE(overlay.visible);

  overlay_command("overlay_cancel");
  EXPECT_EQ(error_of("area"), "cancelled");
  EXPECT_FALSE(window("overlay").visible);
  // Cancelling hides the overlay and drops its backdrop.
  EXPECT_FALSE(window("overlay").backdrop);
}

TEST_F(Screenshot, WithTheGlowSwitchedOffNoFlashIsShown) {
  auto prefs = core::default_desktop_prefs();
  // With the glow preference off, the capture still succeeds but the overlay is never shown.
  prefs.notch_capture_glow = false;
  start(prefs);
  screenshot("shot");
  EXPECT_EQ(jpeg_of("shot"), (JpegSize{1920, 1080}));
  EXPECT_EQ(count_emitted("overlay:flash"), 0u);
  EXPECT_FALSE(window("overlay").visible);
}

TEST_F(Screenshot, OfTwoFlashesASecondApartOnlyTheLaterTimerHidesTheOverlay) {
  start();
  screenshot("first");
  ASSERT_TRUE(jpeg_of("first"));
  h.sim.sim_clock().advance(1s);
  screenshot("second");
  ASSERT_TRUE(jpeg_of("second"));
  // Each flash raises the generation and adds a pending task to the flash timer, so two flashes
  // leave generation 2 and two tasks.
  EXPECT_EQ(*h.state().flash_generation.copy(), 2u);
  auto timer = flash_timer();
  EXPECT_EQ(timer->pending(), 2u);

  h.sim.sim_clock().advance(1500ms);  // the first flash's 2.5 s are over
  // The first flash's task runs but leaves the overlay visible, because a later flash followed it.
  ASSERT_TRUE(pump_until([&] { return timer->pending() == 1; }));
  h.sim.sim_loop().pump();
  EXPECT_TRUE(window("overlay").visible);

  h.sim.sim_clock().advance(1s);  // and now the second's
  ASSERT_TRUE(pump_until([&] { return !window("overlay").visible; }));
  h.sim.sim_loop().pump();
  // Exactly one hide since the last show, which shows the earlier timer sent none.
  EXPECT_EQ(hides_since_last_show(), 1u);
  EXPECT_TRUE(window("overlay").ignore_cursor);  // only hidden: it stays click-through
}

TEST_F(Screenshot, NoGlowAndNoDismissalTouchAnOverlayThatIsSelecting) {
  start();
  screenshot("flash first");
  ASSERT_TRUE(jpeg_of("flash first"));
  area_screenshot("area");
  wait_for_selection(1);

  // A whole-monitor capture meanwhile gets its image and leaves the selection alone.
  screenshot("during");
  EXPECT_EQ(jpeg_of("during"), (JpegSize{1920, 1080}));
  // The flash count stays at the earlier one and the generation is unchanged, so no glow started
  // over the selection.
  EXPECT_EQ(count_emitted("overlay:flash"), 1u);
  EXPECT_EQ(*h.state().flash_generation.copy(), 1u);
  // The page's flash-done is answered with null but does not end the selection: the overlay is
  // still visible and focusable below.
  EXPECT_EQ(overlay_command("overlay_flash_done").text, "null");
  // The earlier flash's timer runs out during the selection.
  h.sim.sim_clock().advance(3s);
  ASSERT_TRUE(pump_until([&] { return flash_timer()->pending() == 0; }));
  h.sim.sim_loop().pump();
  EXPECT_TRUE(window("overlay").visible);
  EXPECT_TRUE(window("overlay").focusable);

  overlay_command("overlay_cancel");
  EXPECT_EQ(error_of("area"), "cancelled");
}

TEST_F(Screenshot, AnOverlayPageThatDidNotLoadIsLoadedAgainAndTheAreaCaptureSaysSo) {
  start();
  // A page load that starts and then fails leaves the overlay page unloaded.
  h.sim.sim_windows().page_load("overlay", platform::PageLoadEvent::Started);
  h.sim.sim_windows().page_load("overlay", platform::PageLoadEvent::Failed);
  h.sim.sim_windows().clear_log();
  area_screenshot("area");
  // The area capture fails at once with the page-unavailable text instead of waiting for a
  // selection.
  EXPECT_EQ(error_of("area"), overlay_page_unavailable_text);
  screenshot("whole");
  EXPECT_EQ(jpeg_of("whole"), (JpegSize{1920, 1080}));
  h.sim.sim_loop().pump();
  // Each of the two captures sent a navigate to load the overlay page again. The whole-monitor
  // capture showed no glow while the page was missing.
  EXPECT_EQ(requests("overlay"), (Strings{"navigate", "navigate"}));
  EXPECT_EQ(count_emitted("overlay:flash"), 0u);
  EXPECT_FALSE(window("overlay").visible);
  // The notch's exclusion was set back on these roads too.
  EXPECT_FALSE(window("notch").content_protected);
}

}  // namespace
}  // namespace ovix::overlay
