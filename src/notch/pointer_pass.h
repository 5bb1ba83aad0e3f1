#pragma once
// One pass of the notch pointer thread: keep the window click-through except over the page's
// interactive part (or while a drag that started there goes on), tell the page when the pointer
// enters or leaves it, hide the notch over a full-screen application, follow the cursor to
// another monitor, and say how long to sleep before the next pass.
//
// The pass makes no window request and sends no event itself: it returns them, in order, for the
// caller to post. Everything it needs comes through `PointerQueries`, each asked only at the
// step that needs it, so a pass costs one cursor query in the common case.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notch/hit_rect.h"
#include "notch/placement.h"
#include "platform/types.h"

namespace ovix::notch::rules {

using std::chrono::milliseconds;

// Sleeps after a pass, by what ended it.
inline constexpr milliseconds kSleepNoWindow{500};
inline constexpr milliseconds kSleepSwitchedOff{300};
inline constexpr milliseconds kSleepHiddenForFullscreen{250};
inline constexpr milliseconds kSleepNothingToTrack{100};  // no placement yet, or no cursor
inline constexpr milliseconds kSleepNear{16};             // open, or the pointer is near the page
inline constexpr milliseconds kSleepFar{60};

// How stale a look may get before it is taken again ("more than", not "at least").
inline constexpr milliseconds kPrefsRefresh{500};
inline constexpr milliseconds kFullscreenRecheck{1000};
inline constexpr milliseconds kMonitorRecheck{400};

// Zones around the hit rectangle, in logical pixels of the page.
inline constexpr double kHitSlack = 4;
inline constexpr double kHoldSideReach = 80;
inline constexpr double kHoldVerticalReach = 110;
inline constexpr double kNearLeft = -160;
inline constexpr double kNearRight = 880;
inline constexpr double kNearBelowRect = 200;

// The one `notchDisplay` value under which a closed notch follows the cursor between monitors.
inline constexpr std::string_view kCursorDisplay = "cursor";

// The preferences the pass reads.
struct PointerPrefs {
  bool notch_enabled = true;
  bool hide_in_fullscreen = true;
  std::string display = std::string(kCursorDisplay);
};

// The shared flags the pass reads and moves. Every change is an exchange on the flag itself and
// its request or event follows from the value the exchange returned: a copy taken at the start
// of the pass would overwrite what a command changed in the meantime, and leave the window
// click-through state and the flag disagreeing for good.
struct PointerFlags {
  const std::atomic<bool>& open;
  std::atomic<bool>& interactive;
  std::atomic<bool>& pointer_inside;
  std::atomic<bool>& hidden_fullscreen;
  std::atomic<bool>& shown_in_fullscreen;
};

// What the pass asks of the rest of the program.
struct PointerQueries {
  std::function<PointerPrefs()> prefs;
  std::function<bool()> notch_window_exists;
  // Whether another application runs full screen; none when that cannot be told.
  std::function<std::optional<bool>()> fullscreen_active;
  // None before the first placement (or when its lock is poisoned).
  std::function<std::optional<NotchPlacement>()> placement;
  // Physical pixels of the virtual screen; none when it cannot be had.
  std::function<std::optional<platform::PhysicalPosition>()> cursor;
  // All zeros when its lock is poisoned.
  std::function<HitRect()> hit_rect;
  // The primary button (the right one when the buttons are swapped) is down right now.
  std::function<bool()> primary_button_down;
  // The top-left corner of the monitor at a point; none when the query fails or no monitor is there.
  std::function<std::optional<platform::PhysicalPosition>(platform::PhysicalPosition)> monitor_origin_at;
};

// What the caller does after a pass, in the order listed.
enum class PointerEffect {
  ClickThroughOn,       // the window lets the mouse through
  ClickThroughOff,      // the window takes the mouse
  HideForFullscreen,    // hide the window
  ShowAfterFullscreen,  // show the window through the ready gate
  SendPointerInside,    // "notch:pointer" true
  SendPointerOutside,   // "notch:pointer" false
  PlaceOnCursorMonitor  // run the placement again
};

struct PointerPassResult {
  std::vector<PointerEffect> effects;
  milliseconds sleep{0};
  std::optional<platform::PhysicalPosition> cursor;  // the one read in this pass
};

// What the loop keeps between passes.
struct PointerLoop {
  PointerPrefs prefs;
  platform::Instant prefs_read_at;
  platform::Instant fullscreen_checked_at;
  platform::Instant monitor_checked_at;
  std::optional<platform::PhysicalPosition> monitor_checked_cursor;  // where the last monitor check looked
};

// How the thread waits before its next pass: `sleep` first, and then, where the pointer can be
// watched, up to `motion_wait` more until the pointer moves.
struct PointerPace {
  milliseconds sleep{0};
  std::optional<platform::Duration> motion_wait;
};

// A look due "after more than" its period comes this long after it.
inline constexpr milliseconds kJustPast{1};

// The wait after `pass`, which ended at `now`. With the pointer far from the page, the pass that
// follows is needed only when the pointer moves (a change of the page, the placement or the
// panel wakes the thread by itself) or when a timed look falls due: the full-screen check, and
// the monitor check while the pointer stands elsewhere than where that check last looked. The
// short sleep before that wait keeps passes as far apart as they always were, so a moving pointer
// costs no more than before and a pointer that stands still costs next to nothing.
PointerPace pace_after_pass(const PointerLoop& loop, const PointerPassResult& pass, platform::Instant now);

// The loop's state before the first pass: the full-screen check is due at once.
PointerLoop start_pointer_loop(PointerPrefs prefs, platform::Instant now);

// One pass at `now`.
PointerPassResult pointer_pass(PointerLoop& loop, const PointerFlags& flags, const PointerQueries& ask,
                               platform::Instant now);

}  // namespace ovix::notch::rules
