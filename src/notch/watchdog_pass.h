#pragma once
// The notch watchdog's rules: when a notch page that never reported ready, or reported that it
// failed, is loaded again, and how far apart those reloads are kept.
//
// Elapsed times are compared in whole seconds, truncated: 19.9 s is 19, not yet 20.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/notch_records.h"
#include "platform/types.h"

namespace ovix::notch::rules {

// The watchdog sleeps this long at the start of every pass.
inline constexpr std::chrono::seconds kWatchdogPeriod{2};
// A page still loading after this long is loaded again.
inline constexpr std::chrono::seconds kStallLimit{20};
inline constexpr std::chrono::seconds kLongestBackoff{300};

using core::NotchReloadState;

// How each writer changes the record. A new page load keeps `attempts` and `last_reload`, so the
// back-off grows across the reloads of one stall; only a ready report starts it over.
NotchReloadState fresh_reload_state(platform::Instant now);  // at set-up and on a ready report
void note_load_started(NotchReloadState& state, platform::Instant now);
void note_page_failed(NotchReloadState& state);
void note_reload_decided(NotchReloadState& state, platform::Instant now);
void note_reload_navigated(NotchReloadState& state);  // after a probe that reached the service

// min(5 * 2^min(attempts, 6), 300) seconds: 5, 10, 20, 40, 80, 160, then 300.
std::chrono::seconds reload_backoff(std::uint32_t attempts);

// Whole seconds from `since` to `now`, truncated toward zero.
std::int64_t whole_seconds_between(platform::Instant since, platform::Instant now);

// The page asked for a reload, or has been loading for at least 20 whole seconds.
bool reload_due(const NotchReloadState& state, platform::Instant now);
// No reload yet since the last ready report, or at least the back-off since the last one.
bool reload_spaced(const NotchReloadState& state, platform::Instant now);

// What the pass asks of and does to the rest of the program.
struct WatchdogOps {
  std::function<bool()> notch_enabled;
  std::function<bool()> notch_window_exists;
  std::function<bool()> notch_ready;
  // A copy of the record; none when its lock is poisoned.
  std::function<std::optional<NotchReloadState>()> read_reload;
  // Changes the record under its lock; does nothing when the lock is poisoned.
  std::function<void(const std::function<void(NotchReloadState&)>&)> update_reload;
  // Whether the service answers; blocks the calling thread, no lock may be held.
  std::function<bool()> service_reachable;
  // Loads the notch page again (a navigate request posted to the main loop).
  std::function<void()> reload_page;
};

enum class WatchdogOutcome {
  Idle,         // nothing to do, or not yet
  Unreachable,  // a reload was due and spaced but the service did not answer
  Reloaded,     // the page was navigated again
};

// One pass at `now`, after the period's sleep. The reload decision is recorded before the probe,
// so a failed probe also waits out the back-off before the next one.
WatchdogOutcome watchdog_pass(const WatchdogOps& ops, platform::Instant now);

}  // namespace ovix::notch::rules
