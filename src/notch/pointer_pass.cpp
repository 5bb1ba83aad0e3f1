/*
 * Decides one pass of the pointer thread and the wait after it, touching the window only through
 * the effects it returns. pointer_pass refreshes preferences when stale and ends early, with its
 * own sleep, when there is no window, the notch is off, it is hidden for full screen, or placement
 * or cursor is missing. Otherwise it turns the cursor into page coordinates, and track_pointer
 * moves the interactive and inside flags by atomic exchanges. pace_after_pass reads the
 * PointerLoop that pointer_pass updated to size the motion wait.
 */
#include "notch/pointer_pass.h"

#include <algorithm>
#include <utility>

namespace ovix::notch::rules {
namespace {

// Logical pixels of the page, measured from the window's top-left corner.
struct PagePoint {
  double x = 0, y = 0;
};

PagePoint to_page(platform::PhysicalPosition cursor, const NotchPlacement& placement) {
  // Example: cursor (1300, 100), window corner (1200, 0), scale 2 gives (50, 50).
  return PagePoint{(static_cast<double>(cursor.x) - placement.x) / placement.scale,
                   (static_cast<double>(cursor.y) - placement.y) / placement.scale};
}

bool within_slack(PagePoint p, const HitRect& r) {
  // Slack is inclusive on every side: a rectangle at x 100 with width 200 matches p.x from 96 to
  // 304. A rectangle hit_rect_counts rejects never matches.
  return hit_rect_counts(r) && r.x - kHitSlack <= p.x && p.x <= r.x + r.width + kHitSlack && r.y - kHitSlack <= p.y &&
         p.y <= r.y + r.height + kHitSlack;
}

// A drag that started on the page: beside the rectangle by up to 80 px and anywhere from 110 px
// above it down. Within 110 px below the rectangle the window keeps the mouse; further down it
// lets go, so a drag can still end on the application underneath.
bool within_hold_reach(PagePoint p, const HitRect& r) {
  return hit_rect_counts(r) && r.x - kHoldSideReach <= p.x && p.x <= r.x + r.width + kHoldSideReach &&
         p.y >= r.y - kHoldVerticalReach;
}

bool near_page(PagePoint p, const HitRect& r) {
  // Strict on both sides horizontally and with no top bound; a rectangle at y 0 with height 40
  // counts as near for p.y below 240, and no zone reaches below 720.
  return p.x > kNearLeft && p.x < kNearRight && p.y < std::min(r.y + r.height + kNearBelowRect, kLargestLogicalSide);
}

// Full screen: hide a closed notch once, and bring it back when the full-screen state is over,
// the preference is switched off or the state cannot be told.
void check_fullscreen(const PointerLoop& loop, const PointerFlags& flags, const PointerQueries& ask, bool open,
                      std::vector<PointerEffect>& effects) {
  // With the preference off the state is treated as unknown, so a notch hidden earlier is brought
  // back below.
  const std::optional<bool> fullscreen = loop.prefs.hide_in_fullscreen ? ask.fullscreen_active()
                                                                       : std::optional<bool>{};
  if (fullscreen.value_or(false)) {
    bool hidden = false;
    // The compare-exchange lets only the pass that flips the flag from false emit the hide, so it
    // is sent once; an open notch is left shown but the show branch is still skipped.
    if (!open && flags.hidden_fullscreen.compare_exchange_strong(hidden, true)) {
      effects.push_back(PointerEffect::HideForFullscreen);
    }
    return;
  }
  // Clearing shown_in_fullscreen makes the next hide stop passes again at the hidden check in
  // pointer_pass.
  if (flags.hidden_fullscreen.exchange(false)) {
    flags.shown_in_fullscreen.store(false);
    effects.push_back(PointerEffect::ShowAfterFullscreen);
  }
}

void track_pointer(PagePoint p, const HitRect& rect, const PointerFlags& flags, const PointerQueries& ask,
                   std::vector<PointerEffect>& effects) {
  // Each exchange returns the old value, so an effect is emitted only when the flag actually
  // changes.
  if (within_slack(p, rect)) {
    if (!flags.interactive.exchange(true)) effects.push_back(PointerEffect::ClickThroughOff);
    if (!flags.pointer_inside.exchange(true)) effects.push_back(PointerEffect::SendPointerInside);
    return;
  }
  if (within_hold_reach(p, rect) && ask.primary_button_down()) {
    // With a rectangle at y 0 and height 40, a held drag keeps the mouse up to p.y 150 and
    // releases it from just past that.
    const bool keep = p.y <= rect.y + rect.height + kHoldVerticalReach;
    if (flags.interactive.exchange(keep) != keep) {
      effects.push_back(keep ? PointerEffect::ClickThroughOff : PointerEffect::ClickThroughOn);
    }
  } else if (flags.interactive.exchange(false)) {
    effects.push_back(PointerEffect::ClickThroughOn);
  }
  // Reached both while a drag is held and when the pointer is far, so the page hears "outside" in
  // either case.
  if (flags.pointer_inside.exchange(false)) effects.push_back(PointerEffect::SendPointerOutside);
}

}  // namespace

PointerLoop start_pointer_loop(PointerPrefs prefs, platform::Instant now) {
  // Dating the full-screen check 10 s back makes it more than 1000 ms stale on the first pass,
  // while the monitor check waits its full 400 ms.
  return PointerLoop{std::move(prefs), now, now - std::chrono::seconds(10), now};
}

PointerPassResult pointer_pass(PointerLoop& loop, const PointerFlags& flags, const PointerQueries& ask,
                               platform::Instant now) {
  PointerPassResult result;
  // Every return goes through this, so effects gathered before an early exit still reach the
  // caller.
  auto done = [&](milliseconds sleep) {
    result.sleep = sleep;
    return std::move(result);
  };

  // Strictly greater: at exactly 500 ms the stored preferences are kept.
  if (now - loop.prefs_read_at > kPrefsRefresh) {
    loop.prefs = ask.prefs();
    loop.prefs_read_at = now;
  }
  if (!ask.notch_window_exists()) return done(kSleepNoWindow);
  if (!loop.prefs.notch_enabled) return done(kSleepSwitchedOff);

  const bool open = flags.open.load();
  if (now - loop.fullscreen_checked_at > kFullscreenRecheck) {
    loop.fullscreen_checked_at = now;
    check_fullscreen(loop, flags, ask, open, result.effects);
  }
  // Effects from check_fullscreen above still go out with this early return.
  if (flags.hidden_fullscreen.load() && !flags.shown_in_fullscreen.load()) return done(kSleepHiddenForFullscreen);

  const std::optional<NotchPlacement> placement = ask.placement();
  if (!placement) return done(kSleepNothingToTrack);
  const std::optional<platform::PhysicalPosition> cursor = ask.cursor();
  if (!cursor) return done(kSleepNothingToTrack);

  // Kept for pace_after_pass, which compares it with where the last monitor check looked.
  result.cursor = cursor;
  const PagePoint p = to_page(*cursor, *placement);
  const HitRect rect = ask.hit_rect();
  track_pointer(p, rect, flags, ask, result.effects);

  // Only the exact text "cursor" runs this check, though choose_notch_monitor follows the cursor
  // for any value but "primary".
  if (!open && loop.prefs.display == kCursorDisplay && now - loop.monitor_checked_at > kMonitorRecheck) {
    loop.monitor_checked_at = now;
    loop.monitor_checked_cursor = cursor;
    const auto origin = ask.monitor_origin_at(*cursor);
    if (origin && (origin->x != placement->monitor_x || origin->y != placement->monitor_y)) {
      result.effects.push_back(PointerEffect::PlaceOnCursorMonitor);
    }
  }

  return done(open || near_page(p, rect) ? kSleepNear : kSleepFar);
}

PointerPace pace_after_pass(const PointerLoop& loop, const PointerPassResult& pass, platform::Instant now) {
  // Near and early-exit passes get no motion wait; an open notch always lands here, since its pass
  // sleeps 16 ms.
  if (pass.sleep != kSleepFar) return PointerPace{pass.sleep, std::nullopt};
  // Example: full-screen check at t 0 and a far pass ending at 500 ms give due 1001, wake at 560
  // and a motion wait of 441 ms.
  platform::Instant due = loop.fullscreen_checked_at + kFullscreenRecheck + kJustPast;
  if (loop.prefs.display == kCursorDisplay && pass.cursor != loop.monitor_checked_cursor) {
    due = std::min(due, loop.monitor_checked_at + kMonitorRecheck + kJustPast);
  }
  const platform::Instant woken_by_sleep = now + kSleepFar;
  // A look already overdue gives a zero wait, never a negative one.
  return PointerPace{kSleepFar, std::max<platform::Duration>(due - woken_by_sleep, platform::Duration::zero())};
}

}  // namespace ovix::notch::rules
