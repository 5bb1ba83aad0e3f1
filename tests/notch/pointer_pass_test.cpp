#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "notch/pointer_pass.h"

namespace ovix::notch::rules {

void PrintTo(PointerEffect effect, std::ostream* out) {
  constexpr const char* names[] = {"ClickThroughOn",      "ClickThroughOff",   "HideForFullscreen",
                                   "ShowAfterFullscreen", "SendPointerInside", "SendPointerOutside",
                                   "PlaceOnCursorMonitor"};
  *out << names[static_cast<int>(effect)];
}

namespace {

using namespace std::chrono_literals;
using platform::PhysicalPosition;
using E = PointerEffect;
using Effects = std::vector<PointerEffect>;

// A notch window at physical (1000, 40) on a scale-2 monitor whose corner is the origin, a page
// rectangle of 320 x 40 at (200, 0), the pointer thread's flags, and queries that answer from
// the members below and count the costly ones.
class PointerScene : public ::testing::Test {
 protected:
  std::atomic<bool> open{false}, interactive{false}, inside{false}, hidden{false}, shown{false};
  PointerFlags flags{open, interactive, inside, hidden, shown};

  PointerPrefs prefs;
  bool window = true;
  std::optional<bool> fullscreen = false;
  std::optional<NotchPlacement> placement = NotchPlacement{2.0, 1000, 40, 0, 0};
  std::optional<PhysicalPosition> cursor = PhysicalPosition{0, 2000};
  HitRect rect{200, 0, 320, 40};
  bool button = false;
  std::optional<PhysicalPosition> monitor_origin = PhysicalPosition{0, 0};
  int fullscreen_asks = 0, monitor_asks = 0;

  platform::Instant now{};
  PointerLoop loop = start_pointer_loop(prefs, now);

  PointerQueries queries() {
    return PointerQueries{
        [this] { return prefs; },
        [this] { return window; },
        [this] {
          ++fullscreen_asks;
          return fullscreen;
        },
        [this] { return placement; },
        [this] { return cursor; },
        [this] { return rect; },
        [this] { return button; },
        [this](PhysicalPosition) {
          ++monitor_asks;
          return monitor_origin;
        },
    };
  }

  // Puts the cursor at a point of the page, in the page's logical pixels.
  void point_at(double px, double py) {
    cursor = PhysicalPosition{static_cast<std::int32_t>(1000 + 2 * px), static_cast<std::int32_t>(40 + 2 * py)};
  }

  PointerPassResult pass_after(platform::Duration elapsed) {
    now += elapsed;
    return pointer_pass(loop, flags, queries(), now);
  }
};

// Each row: whether the pointer first rested on the page (so the window took the mouse), where it
// is now, whether the primary button is held, and what the pass leaves and returns.
struct TrackCase {
  const char* name;
  bool from_inside;
  double px, py;
  bool held;
  bool interactive;
  Effects effects;
  std::chrono::milliseconds sleep;
};

class PointerTracking : public PointerScene, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(PointerTracking, ZonesDecideClickThroughEventAndPace) {
  const auto& c = GetParam();
  if (c.from_inside) {
    point_at(360, 20);
    ASSERT_EQ(pass_after(16ms).effects, (Effects{E::ClickThroughOff, E::SendPointerInside}));
  }
  point_at(c.px, c.py);
  button = c.held;
  const PointerPassResult result = pass_after(16ms);
  EXPECT_EQ(interactive.load(), c.interactive);
  EXPECT_EQ(result.effects, c.effects);
  EXPECT_EQ(result.sleep, c.sleep);
}

// The window takes the mouse and the page hears the pointer came in; and the reverse.
const Effects kEnter{E::ClickThroughOff, E::SendPointerInside};
const Effects kLeave{E::ClickThroughOn, E::SendPointerOutside};

INSTANTIATE_TEST_SUITE_P(
    Zones, PointerTracking,
    ::testing::Values(TrackCase{"Centre", false, 360, 20, false, true, kEnter, 16ms},
                      // The slack's bounds are inside: hx - 4, hx + hw + 4, hy - 4, hy + hh + 4.
                      TrackCase{"LeftSlackBound", false, 196, 20, false, true, kEnter, 16ms},
                      TrackCase{"RightSlackBound", false, 524, 20, false, true, kEnter, 16ms},
                      TrackCase{"TopSlackBound", false, 360, -4, false, true, kEnter, 16ms},
                      TrackCase{"BottomSlackBound", false, 360, 44, false, true, kEnter, 16ms},
                      TrackCase{"JustLeftOfSlack", false, 195.5, 20, false, false, {}, 16ms},
                      TrackCase{"JustRightOfSlack", false, 524.5, 20, false, false, {}, 16ms},
                      TrackCase{"JustBelowSlack", false, 360, 44.5, false, false, {}, 16ms},
                      // Entering is told once; resting inside tells nothing more.
                      TrackCase{"StillInside", true, 300, 10, false, true, {}, 16ms},
                      TrackCase{"LeavingWithoutButton", true, 360, 140, false, false, kLeave, 16ms},
                      // A drag from the page keeps the mouse down to 110 px below the rectangle and 80 px beside it.
                      TrackCase{"DragHundredBelow", true, 360, 140, true, true, {E::SendPointerOutside}, 16ms},
                      TrackCase{"DragExactlyAtReachBelow", true, 360, 150, true, true, {E::SendPointerOutside}, 16ms},
                      TrackCase{"DragHundredElevenBelow", true, 360, 151, true, false, kLeave, 16ms},
                      TrackCase{"DragAtSideReach", true, 120, 20, true, true, {E::SendPointerOutside}, 16ms},
                      TrackCase{"DragBeyondSideReach", true, 119.5, 20, true, false, kLeave, 16ms},
                      TrackCase{"DragAtReachAbove", true, 360, -110, true, true, {E::SendPointerOutside}, 16ms},
                      TrackCase{"DragBeyondReachAbove", true, 360, -110.5, true, false, kLeave, 16ms},
                      // A held button that comes into reach from elsewhere also makes the window take the mouse.
                      TrackCase{"HeldButtonComingIntoReach", false, 360, 100, true, true, {E::ClickThroughOff}, 16ms},
                      // Pace: near is -160 < px < 880 and py < min(hy + hh + 200, 720).
                      TrackCase{"NearLeftEdge", false, -159.5, 20, false, false, {}, 16ms},
                      TrackCase{"FarLeft", false, -160, 20, false, false, {}, 60ms},
                      TrackCase{"NearRightEdge", false, 879.5, 20, false, false, {}, 16ms},
                      TrackCase{"FarRight", false, 880, 20, false, false, {}, 60ms},
                      TrackCase{"NearBottomEdge", false, 360, 239.5, false, false, {}, 16ms},
                      TrackCase{"FarBelow", false, 360, 240, false, false, {}, 60ms},
                      TrackCase{"LeavingFarAway", true, 1000, 500, false, false, kLeave, 60ms}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PointerScene, ZeroSizeRectangleTakesNoMouseEvenWhileHeld) {
  point_at(360, 20);
  ASSERT_EQ(pass_after(16ms).effects, (Effects{E::ClickThroughOff, E::SendPointerInside}));

  rect = HitRect{200, 0, 0, 40};  // the page reported no interactive part
  button = true;
  auto result = pass_after(16ms);
  EXPECT_EQ(result.effects, (Effects{E::ClickThroughOn, E::SendPointerOutside}));
  EXPECT_FALSE(interactive.load());
  EXPECT_EQ(result.sleep, 16ms);  // near: below min(0 + 40 + 200, 720)

  rect = HitRect{200, 0, 320, 0};
  point_at(360, 0);
  result = pass_after(16ms);
  EXPECT_EQ(result.effects, Effects{});
  EXPECT_FALSE(interactive.load());
}

TEST_F(PointerScene, AFocusDuringThePassIsUndoneWithItsRequest) {
  point_at(1000, 500);
  // The panel is focused on the main thread while this pass waits for the cursor: the flag is
  // set and the window already takes the mouse. The pass must see that and let the mouse through
  // again, not store "not interactive" over it and leave the window blocking clicks.
  auto cursor_query_then_focus = [this] {
    interactive = true;
    return cursor;
  };
  PointerQueries ask = queries();
  ask.cursor = cursor_query_then_focus;
  now += 16ms;
  const auto result = pointer_pass(loop, flags, ask, now);
  EXPECT_EQ(result.effects, Effects{E::ClickThroughOn});
  EXPECT_FALSE(interactive.load());
}

TEST_F(PointerScene, NearZoneEndsAtTheWindowBottom) {
  rect = HitRect{0, 0, 720, 600};  // 200 px below it would reach past the window
  point_at(100, 719.5);
  EXPECT_EQ(pass_after(16ms).sleep, 16ms);
  point_at(100, 720);
  EXPECT_EQ(pass_after(16ms).sleep, 60ms);
}

TEST_F(PointerScene, OpenNotchIsPacedFastAndStaysOnItsMonitor) {
  open = true;
  monitor_origin = PhysicalPosition{1920, 0};
  point_at(2000, 900);
  for (int i = 0; i < 40; ++i) {
    const auto result = pass_after(16ms);
    EXPECT_EQ(result.sleep, 16ms);
    EXPECT_EQ(result.effects, Effects{});
  }
  EXPECT_EQ(monitor_asks, 0);
}

// Each row: whether the notch window exists and whether the notch is switched on.
struct IdleCase {
  const char* name;
  bool window, enabled;
  std::chrono::milliseconds sleep;
};

class PointerIdle : public PointerScene, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(PointerIdle, DoesNothingAtAllAndLeavesTheWindowAsItWas) {
  const auto& c = GetParam();
  point_at(360, 20);
  ASSERT_EQ(pass_after(16ms).effects, (Effects{E::ClickThroughOff, E::SendPointerInside}));
  ASSERT_EQ(fullscreen_asks, 1);

  window = c.window;
  prefs.notch_enabled = c.enabled;
  fullscreen = true;
  point_at(1000, 500);
  const auto result = pass_after(1100ms);  // preferences and the full-screen state are due again
  EXPECT_EQ(result.sleep, c.sleep);
  EXPECT_EQ(result.effects, Effects{});
  EXPECT_EQ(fullscreen_asks, 1);
  EXPECT_TRUE(interactive.load());
  EXPECT_TRUE(inside.load());
  EXPECT_FALSE(hidden.load());
}

INSTANTIATE_TEST_SUITE_P(Ends, PointerIdle,
                         ::testing::Values(IdleCase{"NoWindow", false, true, 500ms},
                                           IdleCase{"SwitchedOff", true, false, 300ms},
                                           IdleCase{"NoWindowAndSwitchedOff", false, false, 500ms}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PointerScene, NothingToTrackWithoutPlacementOrCursor) {
  point_at(360, 20);
  ASSERT_EQ(pass_after(16ms).effects, (Effects{E::ClickThroughOff, E::SendPointerInside}));
  placement.reset();
  EXPECT_EQ(pass_after(16ms).sleep, 100ms);
  placement = NotchPlacement{2.0, 1000, 40, 0, 0};
  cursor.reset();
  const auto result = pass_after(16ms);
  EXPECT_EQ(result.sleep, 100ms);
  EXPECT_EQ(result.effects, Effects{});
  EXPECT_TRUE(interactive.load());
  EXPECT_TRUE(inside.load());
}

TEST_F(PointerScene, PreferencesAreReadAgainOnlyAfterHalfASecond) {
  point_at(1000, 500);
  prefs.notch_enabled = false;
  EXPECT_EQ(pass_after(500ms).sleep, 60ms);  // exactly 500 ms: the old copy still holds
  EXPECT_EQ(pass_after(1ms).sleep, 300ms);
  prefs.notch_enabled = true;
  EXPECT_EQ(pass_after(300ms).sleep, 300ms);
  EXPECT_EQ(pass_after(300ms).sleep, 60ms);
}

TEST_F(PointerScene, FullScreenHidesAClosedNotchOnceAndShowsItWhenOver) {
  point_at(1000, 500);
  fullscreen = true;
  auto result = pass_after(16ms);  // the first check is due at once
  EXPECT_EQ(result.effects, Effects{E::HideForFullscreen});
  EXPECT_EQ(result.sleep, 250ms);
  EXPECT_TRUE(hidden.load());

  // Checked again only when more than a second has passed, and hidden only once.
  EXPECT_EQ(pass_after(1000ms).effects, Effects{});
  EXPECT_EQ(fullscreen_asks, 1);
  result = pass_after(1ms);
  EXPECT_EQ(result.effects, Effects{});
  EXPECT_EQ(result.sleep, 250ms);
  EXPECT_EQ(fullscreen_asks, 2);

  fullscreen = false;
  result = pass_after(1001ms);
  EXPECT_EQ(result.effects, Effects{E::ShowAfterFullscreen});
  EXPECT_EQ(result.sleep, 60ms);  // tracking again in the same pass
  EXPECT_FALSE(hidden.load());
  EXPECT_EQ(pass_after(1001ms).effects, Effects{});  // shown once
}

TEST_F(PointerScene, AnOpenNotchIsNeverHiddenButMayBeOnceClosed) {
  point_at(1000, 500);
  fullscreen = true;
  open = true;
  auto result = pass_after(16ms);
  EXPECT_EQ(result.effects, Effects{});
  EXPECT_EQ(result.sleep, 16ms);
  EXPECT_FALSE(hidden.load());

  open = false;  // the page closed the panel
  result = pass_after(1001ms);
  EXPECT_EQ(result.effects, Effects{E::HideForFullscreen});
  EXPECT_EQ(result.sleep, 250ms);
}

TEST_F(PointerScene, ShownOnRequestWhileHiddenTracksUntilClosed) {
  point_at(1000, 500);
  fullscreen = true;
  ASSERT_EQ(pass_after(16ms).effects, Effects{E::HideForFullscreen});

  open = true;  // opened on request over the full-screen application
  shown = true;
  auto result = pass_after(1001ms);
  EXPECT_EQ(result.effects, Effects{});
  EXPECT_EQ(result.sleep, 16ms);

  open = false;  // closed again: focus given back, tracking pauses
  shown = false;
  EXPECT_EQ(pass_after(16ms).sleep, 250ms);

  open = true;  // and opened once more when the full-screen application ends
  shown = true;
  fullscreen = false;
  result = pass_after(1001ms);
  EXPECT_EQ(result.effects, Effects{E::ShowAfterFullscreen});
  EXPECT_FALSE(hidden.load());
  EXPECT_FALSE(shown.load());
}

TEST_F(PointerScene, HiddenNotchComesBackWhenTheStateCannotBeToldOrIsNoLongerWanted) {
  point_at(1000, 500);
  fullscreen = true;
  ASSERT_EQ(pass_after(16ms).effects, Effects{E::HideForFullscreen});
  fullscreen.reset();  // no window manager answers
  EXPECT_EQ(pass_after(1001ms).effects, Effects{E::ShowAfterFullscreen});

  fullscreen = true;
  ASSERT_EQ(pass_after(1001ms).effects, Effects{E::HideForFullscreen});
  prefs.hide_in_fullscreen = false;
  const int asked = fullscreen_asks;
  EXPECT_EQ(pass_after(1001ms).effects, Effects{E::ShowAfterFullscreen});
  EXPECT_EQ(fullscreen_asks, asked);  // not asked while the preference is off
}

// Each row: the display preference, whether the panel is open, and the monitor under the cursor.
struct FollowCase {
  const char* name;
  const char* display;
  bool open;
  std::optional<PhysicalPosition> monitor;
  bool placed_again;
};

class MonitorFollowing : public PointerScene, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(MonitorFollowing, OnlyAClosedNotchFollowsAndOnlyForCursor) {
  const auto& c = GetParam();
  prefs.display = c.display;
  loop = start_pointer_loop(prefs, now);
  open = c.open;
  monitor_origin = c.monitor;
  point_at(2000, 300);
  // The first look is due only when more than 400 ms have passed since the loop started.
  EXPECT_EQ(pass_after(400ms).effects, Effects{});
  const Effects placed = c.placed_again ? Effects{E::PlaceOnCursorMonitor} : Effects{};
  EXPECT_EQ(pass_after(1ms).effects, placed);
  EXPECT_EQ(pass_after(400ms).effects, Effects{});
  EXPECT_EQ(pass_after(1ms).effects, placed);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, MonitorFollowing,
    ::testing::Values(FollowCase{"CursorOnAnotherMonitor", "cursor", false, PhysicalPosition{1920, 0}, true},
                      FollowCase{"SameColumnLowerMonitor", "cursor", false, PhysicalPosition{0, 1080}, true},
                      FollowCase{"CursorOnTheSameMonitor", "cursor", false, PhysicalPosition{0, 0}, false},
                      FollowCase{"NoMonitorThere", "cursor", false, std::nullopt, false},
                      FollowCase{"OpenPanel", "cursor", true, PhysicalPosition{1920, 0}, false},
                      FollowCase{"Primary", "primary", false, PhysicalPosition{1920, 0}, false},
                      FollowCase{"CapitalisedCursor", "Cursor", false, PhysicalPosition{1920, 0}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Each row: how a pass ended. Every pace but the far one is the pass's own sleep, with no wait
// for the pointer after it.
struct PaceCase {
  const char* name;
  std::chrono::milliseconds sleep;
};

class PaceOutsideTheFarZone : public PointerScene, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PaceOutsideTheFarZone, SleepsAsThePassSaysAndNeverWaitsForThePointer) {
  const PointerPassResult pass{{}, GetParam().sleep, PhysicalPosition{1000, 40}};
  const PointerPace pace = pace_after_pass(loop, pass, now);
  EXPECT_EQ(pace.sleep, GetParam().sleep);
  EXPECT_FALSE(pace.motion_wait.has_value());
}

INSTANTIATE_TEST_SUITE_P(Ends, PaceOutsideTheFarZone,
                         ::testing::Values(PaceCase{"OpenOrNear", kSleepNear},
                                           PaceCase{"NothingToTrack", kSleepNothingToTrack},
                                           PaceCase{"HiddenForFullscreen", kSleepHiddenForFullscreen},
                                           PaceCase{"SwitchedOff", kSleepSwitchedOff},
                                           PaceCase{"NoWindow", kSleepNoWindow}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PointerScene, OpenOrNearPassesArePacedFastWithoutWaitingForThePointer) {
  point_at(1000, 500);
  (void)pass_after(16ms);
  point_at(360, 200);  // near, below the page
  auto pace = pace_after_pass(loop, pass_after(16ms), now);
  EXPECT_EQ(pace.sleep, 16ms);
  EXPECT_FALSE(pace.motion_wait);
  open = true;
  point_at(1000, 500);  // far, but the panel is open
  pace = pace_after_pass(loop, pass_after(16ms), now);
  EXPECT_EQ(pace.sleep, 16ms);
  EXPECT_FALSE(pace.motion_wait);
}

// The thread's loop with a pointer that never moves: each pass is followed by its pace, the
// time-out running out every time.
TEST_F(PointerScene, AFarPointerThatStandsStillIsLookedAtOnlyWhenATimedCheckFallsDue) {
  point_at(1000, 500);
  now += 16ms;
  const platform::Instant start = now;
  std::vector<platform::Instant> passes;
  while (now - start < 10s) {
    const PointerPassResult pass = pointer_pass(loop, flags, queries(), now);
    passes.push_back(now);
    const PointerPace pace = pace_after_pass(loop, pass, now);
    ASSERT_EQ(pace.sleep, kSleepFar);
    ASSERT_TRUE(pace.motion_wait);
    now += pace.sleep + *pace.motion_wait;
  }
  // The full-screen state is asked every second as before; the monitor once for itself, while
  // the pointer had not been looked up yet, and then in the passes the full-screen checks bring;
  // and there is no pass besides.
  EXPECT_EQ(fullscreen_asks, 10);
  EXPECT_EQ(monitor_asks, 10);
  EXPECT_EQ(passes.size(), 11u);
  for (std::size_t i = 1; i < passes.size(); ++i) EXPECT_LE(passes[i] - passes[i - 1], 1001ms);
}

TEST_F(PointerScene, APointerThatMovedAndStoppedIsFollowedToItsMonitorInTime) {
  point_at(1000, 500);
  (void)pass_after(16ms);
  (void)pass_after(400ms);  // the monitor is looked up: the one the notch is on
  ASSERT_EQ(monitor_asks, 1);
  const platform::Instant checked = now;

  // Moved to the next monitor and stopped there: the pass the move brings is too early for
  // the monitor, so the wait after it ends when the monitor check falls due.
  monitor_origin = PhysicalPosition{1920, 0};
  point_at(1500, 500);
  PointerPassResult pass = pass_after(100ms);
  EXPECT_EQ(pass.effects, Effects{});
  PointerPace pace = pace_after_pass(loop, pass, now);
  now += pace.sleep + *pace.motion_wait;
  EXPECT_EQ(now, checked + kMonitorRecheck + kJustPast);
  EXPECT_EQ(pointer_pass(loop, flags, queries(), now).effects, Effects{E::PlaceOnCursorMonitor});

  // With "primary" the monitor is no reason to wake.
  prefs.display = "primary";
  loop = start_pointer_loop(prefs, now);
  (void)pass_after(16ms);
  point_at(1600, 500);
  pass = pass_after(100ms);
  pace = pace_after_pass(loop, pass, now);
  EXPECT_EQ(now + pace.sleep + *pace.motion_wait, loop.fullscreen_checked_at + kFullscreenRecheck + kJustPast);
}

TEST_F(PointerScene, AFarPassCloseToACheckWaitsNoFurtherThanItsSleep) {
  point_at(1000, 500);
  (void)pass_after(16ms);
  const PointerPassResult pass = pass_after(980ms);  // 21 ms before the full-screen check is due
  const PointerPace pace = pace_after_pass(loop, pass, now);
  EXPECT_EQ(pace.sleep, 60ms);
  EXPECT_EQ(pace.motion_wait, platform::Duration::zero());
}

}  // namespace
}  // namespace ovix::notch::rules
