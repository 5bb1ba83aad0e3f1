#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "notch/watchdog_pass.h"

namespace ovix::notch::rules {
namespace {

using namespace std::chrono_literals;
using platform::Instant;

constexpr std::uint32_t kMaxAttempts = std::numeric_limits<std::uint32_t>::max();

TEST(ReloadBackoff, DoublesFromFiveSecondsUpToFiveMinutes) {
  const std::vector<std::pair<std::uint32_t, std::chrono::seconds>> rows = {
      {0, 5s},   {1, 10s},  {2, 20s},   {3, 40s},   {4, 80s},   {5, 160s},
      {6, 300s}, {7, 300s}, {31, 300s}, {32, 300s}, {64, 300s}, {kMaxAttempts, 300s}};
  for (const auto& [attempts, backoff] : rows) EXPECT_EQ(reload_backoff(attempts), backoff) << attempts;
}

TEST(ReloadBookkeeping, AttemptsSaturateInsteadOfWrapping) {
  NotchReloadState state = fresh_reload_state(Instant{});
  state.attempts = kMaxAttempts - 1;
  note_reload_navigated(state);
  EXPECT_EQ(state.attempts, kMaxAttempts);
  note_reload_navigated(state);
  EXPECT_EQ(state.attempts, kMaxAttempts);
  EXPECT_EQ(reload_backoff(state.attempts), 300s);
}

// Each row: the record, how long after its load start (and after its last reload) the look
// happens, and whether a reload is due and spaced then. Elapsed time counts in whole seconds.
struct DecisionCase {
  const char* name;
  bool requested;
  std::optional<std::chrono::milliseconds> since_reload;
  std::uint32_t attempts;
  std::chrono::milliseconds since_load;
  bool due, spaced;
};

class ReloadDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ReloadDecision, DueAndSpacedInTruncatedWholeSeconds) {
  const auto& c = GetParam();
  const Instant now = Instant{} + 1h;
  NotchReloadState state = fresh_reload_state(now - c.since_load);
  state.attempts = c.attempts;
  state.reload_requested = c.requested;
  if (c.since_reload) state.last_reload = now - *c.since_reload;
  EXPECT_EQ(reload_due(state, now), c.due);
  EXPECT_EQ(reload_spaced(state, now), c.spaced);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, ReloadDecision,
    ::testing::Values(DecisionCase{"StillLoading", false, std::nullopt, 0, 19999ms, false, true},
                      DecisionCase{"StalledTwentySeconds", false, std::nullopt, 0, 20000ms, true, true},
                      DecisionCase{"FailedAtOnce", true, std::nullopt, 0, 0ms, true, true},
                      DecisionCase{"BackoffNotYetOver", true, 9999ms, 1, 0ms, true, false},
                      DecisionCase{"BackoffOver", true, 10000ms, 1, 0ms, true, true},
                      DecisionCase{"LongestBackoffNotYetOver", false, 299999ms, kMaxAttempts, 25s, true, false},
                      DecisionCase{"LongestBackoffOver", false, 300s, kMaxAttempts, 25s, true, true},
                      // A clock read out of order never counts as time passed.
                      DecisionCase{"ReloadStampAhead", true, -1500ms, 0, -20s, true, false}),
    [](const auto& row) { return std::string(row.param.name); });

// The notch page as the watchdog meets it, on a clock the test moves: the program's own writers
// of the reload record (a load start, a ready report, a failure report), and a service that
// answers or not. A reload starts a new page load at once.
class WatchdogScene : public ::testing::Test {
 protected:
  const Instant start = Instant{} + 1h;
  Instant now = start;
  NotchReloadState reload = fresh_reload_state(start);
  bool poisoned = false, enabled = true, window = true, ready = false, reachable = true;
  std::vector<double> probes, reloads;  // seconds since the start
  std::optional<Instant> last_reload_seen_by_probe;

  double seconds(Instant t) const { return std::chrono::duration<double>(t - start).count(); }

  void page_load_starts() {
    ready = false;
    note_load_started(reload, now);
  }
  void page_ready() {
    ready = true;
    reload = fresh_reload_state(now);
  }
  void page_failed() {
    ready = false;
    note_page_failed(reload);
  }

  WatchdogOps ops() {
    return WatchdogOps{
        [this] { return enabled; },
        [this] { return window; },
        [this] { return ready; },
        [this]() -> std::optional<NotchReloadState> {
          if (poisoned) return std::nullopt;
          return reload;
        },
        [this](const std::function<void(NotchReloadState&)>& change) {
          if (!poisoned) change(reload);
        },
        [this] {
          probes.push_back(seconds(now));
          last_reload_seen_by_probe = reload.last_reload;
          return reachable;
        },
        [this] {
          reloads.push_back(seconds(now));
          page_load_starts();
        },
    };
  }

  // The thread started at `start` and passes every 2 s; runs the passes due by `until`.
  Instant next_pass = start + kWatchdogPeriod;
  void run_until(std::chrono::seconds until) {
    for (; next_pass <= start + until; next_pass += kWatchdogPeriod) {
      now = next_pass;
      (void)watchdog_pass(ops(), now);
    }
  }
  // Moves the clock between two passes.
  void advance(platform::Duration d) {
    ASSERT_LT(now + d, next_pass);
    now += d;
  }
};

TEST_F(WatchdogScene, StalledPageIsReloadedWithGrowingGaps) {
  advance(300ms);  // the page load starts a moment after the thread
  page_load_starts();
  run_until(1000s);
  // First reload 21.7 s into the load (20 whole seconds only at 22); then each in the first pass
  // after both 20 s of the new load and the back-off of 10, 20, 40, 80, 160, 300, 300 s.
  EXPECT_EQ(reloads, (std::vector<double>{22, 42, 62, 102, 182, 342, 642, 942}));
  EXPECT_EQ(probes, reloads);
  EXPECT_EQ(reload.attempts, 8u);
  // The decision was on record before the probe ran.
  EXPECT_EQ(last_reload_seen_by_probe, start + 942s);
}

TEST_F(WatchdogScene, UnreachableServiceIsProbedAtTheBackoffAndNeverReloaded) {
  reachable = false;
  run_until(80s);
  EXPECT_EQ(reloads, std::vector<double>{});
  ASSERT_GE(probes.size(), 2u);
  EXPECT_EQ(probes.front(), 20);
  for (std::size_t i = 1; i < probes.size(); ++i) EXPECT_GE(probes[i] - probes[i - 1], 5) << i;
  EXPECT_EQ(probes, (std::vector<double>{20, 26, 32, 38, 44, 50, 56, 62, 68, 74, 80}));
  EXPECT_EQ(reload.attempts, 0u);

  reachable = true;  // the service comes back: the next probe reloads
  run_until(86s);
  EXPECT_EQ(reloads, std::vector<double>{86});
  EXPECT_EQ(reload.attempts, 1u);
}

TEST_F(WatchdogScene, ReadyReportStartsTheBackoffOver) {
  run_until(102s);
  ASSERT_EQ(reloads, (std::vector<double>{20, 40, 60, 100}));
  run_until(110s);
  page_ready();
  run_until(200s);
  EXPECT_EQ(reloads.size(), 4u);  // nothing while the page is ready

  page_failed();  // no reload since the ready report: the next pass reloads
  run_until(202s);
  EXPECT_EQ(reloads.back(), 202);
  EXPECT_EQ(reload.attempts, 1u);

  run_until(204s);
  advance(1s);
  page_failed();  // 3 s after a reload with one attempt made: reloaded 10 s after that reload
  run_until(210s);
  EXPECT_EQ(reloads.back(), 202);
  run_until(212s);
  EXPECT_EQ(reloads.back(), 212);
}

// Each row: what the pass finds around a page that has stalled long enough and may be reloaded.
struct GateCase {
  const char* name;
  bool enabled, window, ready, poisoned;
};

class WatchdogGate : public WatchdogScene, public ::testing::WithParamInterface<GateCase> {};

TEST_P(WatchdogGate, LeavesThePageAloneAndActsOnceAllowedAgain) {
  const auto& c = GetParam();
  enabled = c.enabled;
  window = c.window;
  ready = c.ready;
  poisoned = c.poisoned;
  run_until(60s);
  EXPECT_EQ(probes, std::vector<double>{});
  EXPECT_EQ(reloads, std::vector<double>{});

  enabled = window = true;
  ready = poisoned = false;
  run_until(62s);
  EXPECT_EQ(reloads, std::vector<double>{62});
}

INSTANTIATE_TEST_SUITE_P(Gates, WatchdogGate,
                         ::testing::Values(GateCase{"SwitchedOff", false, true, false, false},
                                           GateCase{"NoWindow", true, false, false, false},
                                           GateCase{"PageReady", true, true, true, false},
                                           GateCase{"RecordLockPoisoned", true, true, false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ovix::notch::rules
