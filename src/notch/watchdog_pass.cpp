/*
 * Keeps the notch watchdog's reload record and decides each pass. The note_* writers change a
 * NotchReloadState as loads start, pages fail, and reloads are decided or navigated. watchdog_pass
 * reads a copy through WatchdogOps and passes three gates: the window exists, is enabled and is
 * not ready; a reload is due; the back-off has elapsed. It then records the decision before the
 * blocking probe, and only a reachable service raises `attempts` and reloads the page.
 */
#include "notch/watchdog_pass.h"

#include <algorithm>
#include <limits>

namespace ovix::notch::rules {

NotchReloadState fresh_reload_state(platform::Instant now) { return NotchReloadState{now, std::nullopt, 0, false}; }

void note_load_started(NotchReloadState& state, platform::Instant now) {
  state.loading_since = now;
  state.reload_requested = false;
}

void note_page_failed(NotchReloadState& state) { state.reload_requested = true; }

void note_reload_decided(NotchReloadState& state, platform::Instant now) { state.last_reload = now; }

void note_reload_navigated(NotchReloadState& state) {
  // Saturates instead of wrapping: a wrap to 0 would drop the back-off from 300 s back to 5 s.
  if (state.attempts != std::numeric_limits<std::uint32_t>::max()) ++state.attempts;
}

std::chrono::seconds reload_backoff(std::uint32_t attempts) {
  // Capping the shift keeps it small. For example, 2 attempts give 5 << 2 = 20 s, and 7 attempts
  // give 5 << 6 = 320 s, which the next line cuts to 300 s.
  const std::chrono::seconds doubled{5LL << std::min<std::uint32_t>(attempts, 6)};
  return std::min(doubled, kLongestBackoff);
}

std::int64_t whole_seconds_between(platform::Instant since, platform::Instant now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

bool reload_due(const NotchReloadState& state, platform::Instant now) {
  return state.reload_requested || whole_seconds_between(state.loading_since, now) >= kStallLimit.count();
}

bool reload_spaced(const NotchReloadState& state, platform::Instant now) {
  // For example, with 2 attempts and the last reload 15 whole seconds ago, the back-off is 20 s,
  // so the pass waits.
  return !state.last_reload || whole_seconds_between(*state.last_reload, now) >= reload_backoff(state.attempts).count();
}

WatchdogOutcome watchdog_pass(const WatchdogOps& ops, platform::Instant now) {
  const bool enabled = ops.notch_enabled();
  if (!ops.notch_window_exists() || !enabled || ops.notch_ready()) return WatchdogOutcome::Idle;
  const std::optional<NotchReloadState> state = ops.read_reload();
  // A poisoned lock gives no copy, and the pass stays idle.
  if (!state || !reload_due(*state, now) || !reload_spaced(*state, now)) return WatchdogOutcome::Idle;

  ops.update_reload([now](NotchReloadState& s) { note_reload_decided(s, now); });
  if (!ops.service_reachable()) return WatchdogOutcome::Unreachable;
  // Raised only after the service answered, so an unreachable service keeps the back-off at its
  // current step.
  ops.update_reload([](NotchReloadState& s) { note_reload_navigated(s); });
  ops.reload_page();
  return WatchdogOutcome::Reloaded;
}

}  // namespace ovix::notch::rules
