// The notch's real threads on the sim, with a clock the test moves: the watchdog's rhythm over
// minutes of simulated time, and the pointer thread's passes end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "commands/prefs_commands.h"
#include "core/reachability.h"
#include "config/url_rules.h"
#include "core/app.h"
#include "core/state.h"
#include "notch/commands.h"
#include "notch/panel.h"
#include "notch/pointer_pass.h"
#include "notch/threads.h"
#include "notch/window.h"
#include "platform/sim/sim_platform.h"

namespace ovix::notch {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class NotchThreads : public ::testing::Test {
 protected:
  NotchThreads() : app(sim, nullptr, "1.0.0") {
    previous_sink_ = set_log_sink([this](const LogRecord& record) {
      std::lock_guard lock(mutex_);
      logs_.push_back(record.target + " " + record.message);
      levels_.push_back(record.level);
    });
  }
  ~NotchThreads() override {
    app.shut_down();  // stops and joins the threads; a test that hangs here found a thread that won't stop
    set_log_sink(previous_sink_);
  }

  // The notch as set-up makes it, with only the threads `start` lets through.
  void start(ThreadStarter starter, std::size_t threads) {
    ASSERT_TRUE(app.manage(core::new_app_state(core::default_desktop_prefs(), sim.clock().now())));
    ASSERT_TRUE(create_notch_window(app));
    apply_notch_prefs(app, core::prefs_snapshot(app.state()));
    NotchThreadSettings settings;
    settings.start = std::move(starter);
    settings.probe.resolve = [](const std::string&, std::uint16_t port) -> Result<std::vector<core::SocketAddress>> {
      return std::vector<core::SocketAddress>{*core::SocketAddress::from_ip("127.0.0.1", port)};
    };
    settings.probe.connect = [this](const core::SocketAddress&, std::chrono::milliseconds) -> Status {
      std::lock_guard lock(mutex_);
      probes_.push_back(sim.clock().now());
      if (!service_up_) return fail("refused");
      return ok_status();
    };
    start_notch_threads(app, settings);
    threads_ = threads;
    settle();
  }

  // Runs what the threads ask of the main thread until every one of them sleeps again.
  void settle() {
    ASSERT_TRUE(sim.sim_loop().pump_until([&] { return sim.sim_clock().settled(threads_); }, 10s));
    sim.sim_loop().pump();
  }

  void advance(platform::Duration d) {
    sim.sim_clock().advance(d);
    settle();
  }

  void set_service_up(bool up) {
    std::lock_guard lock(mutex_);
    service_up_ = up;
  }
  std::vector<platform::Instant> probes() {
    std::lock_guard lock(mutex_);
    return probes_;
  }
  Strings logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  Strings info_records() {
    std::lock_guard lock(mutex_);
    Strings out;
    for (std::size_t i = 0; i < logs_.size(); ++i) {
      if (levels_[i] == LogLevel::Info) out.push_back(logs_[i]);
    }
    return out;
  }

  std::size_t navigations() {
    std::size_t n = 0;
    for (const auto& r : sim.sim_windows().requests()) {
      if (r.label == "notch" && std::holds_alternative<platform::request::Navigate>(r.request)) ++n;
    }
    return n;
  }

  // The notch page's new document commits, as the engine reports after a navigation.
  void document_commits() {
    sim.sim_windows().find("notch")->settings.on_page_load("notch", config::app_url("/desktop/notch").serialize(),
                                                           platform::PageLoadEvent::Started);
  }

  // Steps through `total` of simulated time, one second at a time; every reload is answered
  // with a new document, as the webview would. Returns the seconds since `from` of each reload.
  std::vector<double> run_for(platform::Duration total, platform::Instant from) {
    std::vector<double> at;
    const auto end = sim.clock().now() + total;
    while (sim.clock().now() < end) {
      const auto before = navigations();
      advance(1s);
      if (navigations() > before) {
        at.push_back(std::chrono::duration<double>(sim.clock().now() - from).count());
        document_commits();
      }
    }
    return at;
  }

  static ThreadStarter only_the_watchdog() {
    return [calls = 0](std::function<void(std::stop_token)> body) mutable -> Result<std::jthread> {
      if (calls++ == 0) return fail("Resource temporarily unavailable");
      return std::jthread(std::move(body));
    };
  }

  platform::sim::SimPlatform sim;
  core::App app;

 private:
  std::mutex mutex_;
  std::vector<platform::Instant> probes_;
  std::vector<std::string> logs_;
  std::vector<LogLevel> levels_;
  bool service_up_ = true;
  std::size_t threads_ = 0;
  LogSink previous_sink_;
};

TEST_F(NotchThreads, APointerThreadThatCannotStartIsLoggedAndTheWatchdogStillRuns) {
  start(only_the_watchdog(), 1);
  EXPECT_EQ(logs(), (Strings{"ovix_desktop_lib::notch notch pointer thread failed to start: Resource temporarily "
                             "unavailable"}));
  const auto loading_since = sim.clock().now();
  EXPECT_FALSE(run_for(23s, loading_since).empty());
}

TEST_F(NotchThreads, AStalledPageIsReloadedWithAGrowingBackOff) {
  start(only_the_watchdog(), 1);
  const auto loading_since = sim.clock().now();
  const std::vector<double> at = run_for(11min, loading_since);
  ASSERT_GE(at.size(), 7u);
  EXPECT_GE(at[0], 20);
  EXPECT_LE(at[0], 22);
  const double least_gap[] = {10, 20, 40, 80, 160, 300};
  for (std::size_t i = 1; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(at[i] - at[i - 1], least_gap[std::min<std::size_t>(i - 1, 5)]);
    // Never much later than the back-off or a fresh 20 s stall allows, the pass coming every 2 s.
    EXPECT_LE(at[i] - at[i - 1], std::max(20.0, least_gap[std::min<std::size_t>(i - 1, 5)]) + 3);
  }
  EXPECT_EQ(app.state().notch_reload.copy()->attempts, at.size());
  // One info record per reload.
  EXPECT_EQ(info_records(), Strings(at.size(), "ovix_desktop_lib::notch notch page not ready; loading it again"));
}

TEST_F(NotchThreads, AnUnreachableServiceIsProbedAtMostEveryFiveSecondsAndNeverReloaded) {
  start(only_the_watchdog(), 1);
  set_service_up(false);
  const auto loading_since = sim.clock().now();
  EXPECT_TRUE(run_for(90s, loading_since).empty());
  const auto probed = probes();
  ASSERT_GE(probed.size(), 10u);
  for (std::size_t i = 1; i < probed.size(); ++i) EXPECT_GE(probed[i] - probed[i - 1], 5s);
  EXPECT_EQ(app.state().notch_reload.copy()->attempts, 0u);
  EXPECT_TRUE(info_records().empty()) << "a failed probe reloads nothing, so says nothing";

  // Back again: the next probe succeeds and the page is navigated.
  set_service_up(true);
  EXPECT_EQ(run_for(8s, loading_since).size(), 1u);
  EXPECT_EQ(info_records().size(), 1u);
}

TEST_F(NotchThreads, AReadyReportStartsTheBackOffOver) {
  start(only_the_watchdog(), 1);
  auto at = run_for(4min, sim.clock().now());
  ASSERT_GE(at.size(), 5u);  // the back-off has grown past 80 s

  notch_page_ready(app);
  EXPECT_EQ(app.state().notch_reload.copy()->attempts, 0u);
  // The page leaves and stalls again: reloads come as from a fresh start.
  document_commits();
  const auto loading_since = sim.clock().now();
  at = run_for(70s, loading_since);
  ASSERT_GE(at.size(), 2u);
  EXPECT_GE(at[0], 20);
  EXPECT_LE(at[0], 22);
  EXPECT_LE(at[1] - at[0], 23);
}

TEST_F(NotchThreads, ASwitchedOffNotchIsNeverReloaded) {
  start(only_the_watchdog(), 1);
  auto prefs = core::prefs_snapshot(app.state());
  prefs.notch_enabled = false;
  ASSERT_TRUE(commands::set_desktop_prefs(app, prefs));  // the command's own body
  EXPECT_TRUE(run_for(60s, sim.clock().now()).empty());
  EXPECT_TRUE(probes().empty());
}

TEST_F(NotchThreads, ThePointerThreadTracksTheHitRectangleOnItsOwnPointerReader) {
  start({}, 2);
  notch_page_ready(app);
  notch_set_hit_rect(app, core::HitRect{200, 0, 320, 40});
  auto& screen = sim.sim_screen();
  const auto placement = *app.state().notch_placement.copy().value();
  sim.sim_windows().clear_log();
  sim.sim_events().clear();

  screen.set_cursor({placement.x + 300, placement.y + 20});
  advance(100ms);
  EXPECT_TRUE(app.state().notch_interactive.load());
  EXPECT_FALSE(sim.sim_windows().find("notch")->ignore_cursor);
  EXPECT_EQ(sim.sim_events().emitted(), (std::vector<platform::sim::Emission>{{"notch", "notch:pointer", "true"}}));

  screen.set_cursor({placement.x + 300, placement.y + 400});
  advance(100ms);
  EXPECT_FALSE(app.state().notch_interactive.load());
  EXPECT_TRUE(sim.sim_windows().find("notch")->ignore_cursor);
  EXPECT_EQ(sim.sim_events().emitted().back(), (platform::sim::Emission{"notch", "notch:pointer", "false"}));
  EXPECT_EQ(sim.sim_windows().request_log("notch"), (Strings{"set_ignore_cursor_events", "set_ignore_cursor_events"}));

  EXPECT_EQ(screen.probes_opened(), 1u);
  EXPECT_GT(screen.pointer_reads(), 1u);
}

TEST_F(NotchThreads, FullScreenHidesAClosedNotchAndNoWindowManagerBringsItBack) {
  start({}, 2);
  notch_page_ready(app);
  auto& screen = sim.sim_screen();
  auto* notch = sim.sim_windows().find("notch");
  ASSERT_TRUE(notch->visible);

  screen.set_fullscreen_app(true);
  advance(1100ms);
  advance(100ms);
  EXPECT_TRUE(app.state().notch_hidden_fullscreen.load());
  EXPECT_FALSE(notch->visible);

  // Nobody can tell any more: the notch comes back, its page being ready.
  screen.set_fullscreen_app(std::nullopt);
  advance(1100ms);
  advance(100ms);
  EXPECT_FALSE(app.state().notch_hidden_fullscreen.load());
  EXPECT_TRUE(notch->visible);
}

// The pointer thread with the notch ready, a small page rectangle and the pointer resting far
// below it, so that every pass ends far from the page.
class NotchPointerAtRest : public NotchThreads {
 protected:
  void start_far(bool motion_waits) {
    sim.sim_screen().set_motion_waits(motion_waits);
    start({}, 2);
    notch_page_ready(app);
    notch_set_hit_rect(app, core::HitRect{200, 0, 320, 40});
    placement_ = *app.state().notch_placement.copy().value();
    point_at(360, 700);
    advance(100ms);
    ASSERT_FALSE(app.state().notch_interactive.load());
    sim.sim_events().clear();
  }

  // Puts the pointer at a point of the page, in its logical pixels.
  void point_at(double px, double py) {
    sim.sim_screen().set_cursor({static_cast<std::int32_t>(placement_.x + px * placement_.scale),
                                 static_cast<std::int32_t>(placement_.y + py * placement_.scale)});
  }

  // Moves the clock in small steps, as a poll would see it.
  void run_for(platform::Duration total, platform::Duration step) {
    for (auto passed = platform::Duration::zero(); passed < total; passed += step) advance(step);
  }

  bool entered() {
    return app.state().notch_interactive.load() && !sim.sim_windows().find("notch")->ignore_cursor &&
           sim.sim_events().emitted() == (std::vector<platform::sim::Emission>{{"notch", "notch:pointer", "true"}});
  }

  core::NotchPlacement placement_;
};

struct RestCase {
  const char* name;
  bool motion_waits;  // whether the display tells when the pointer moves
  std::size_t least_reads, most_reads;
};

class NotchPointerRests : public NotchPointerAtRest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(NotchPointerRests, AStillPointerFarAwayIsReadOnlyWhenATimedCheckIsDue) {
  const auto& c = GetParam();
  start_far(c.motion_waits);
  const auto reads = sim.sim_screen().pointer_reads();
  run_for(3s, 20ms);
  const auto made = sim.sim_screen().pointer_reads() - reads;
  EXPECT_GE(made, c.least_reads);
  EXPECT_LE(made, c.most_reads);
  const auto waits = sim.sim_screen().pointer_waits();
  EXPECT_EQ(waits.empty(), !c.motion_waits);
  for (const auto wait : waits) EXPECT_LE(wait, rules::kFullscreenRecheck);

  // The full-screen check still comes within its second.
  sim.sim_screen().set_fullscreen_app(true);
  run_for(1100ms, 20ms);
  EXPECT_TRUE(app.state().notch_hidden_fullscreen.load());
}

INSTANTIATE_TEST_SUITE_P(Displays, NotchPointerRests,
                         // Three seconds: a look for each full-screen check (and none besides) where the pointer can
                         // be waited for; every 60 ms where it cannot.
                         ::testing::Values(RestCase{"WaitsForMotion", true, 2, 4},
                                           RestCase{"WithoutMotionEventsPolls", false, 45, 51}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(NotchPointerAtRest, APointerComingNearAfterAPauseIsAnsweredAsFastAsBefore) {
  start_far(true);
  // After pauses of several lengths, so the move comes at every point of the thread's wait.
  for (int pause = 1; pause <= 9; ++pause) {
    SCOPED_TRACE(pause);
    run_for(pause * 110ms, 10ms);
    point_at(360, 20);
    advance(rules::kSleepFar);
    EXPECT_TRUE(entered());
    point_at(360, 700);
    advance(rules::kSleepNear);
    EXPECT_FALSE(app.state().notch_interactive.load());
    sim.sim_events().clear();
  }
  point_at(360, 20);
  advance(rules::kSleepFar);
  ASSERT_TRUE(entered());
  // Once near, the passes come every 16 ms again.
  const auto reads = sim.sim_screen().pointer_reads();
  const auto waits = sim.sim_screen().pointer_waits().size();
  run_for(160ms, 16ms);
  EXPECT_GE(sim.sim_screen().pointer_reads() - reads, 9u);
  EXPECT_EQ(sim.sim_screen().pointer_waits().size(), waits);
}

TEST_F(NotchPointerAtRest, APageGrowingUnderAStillPointerIsSeenAsFastAsBefore) {
  start_far(true);
  for (int pause = 1; pause <= 9; ++pause) {
    SCOPED_TRACE(pause);
    run_for(pause * 110ms, 10ms);
    notch_set_hit_rect(app, core::HitRect{0, 0, 720, 720});
    advance(rules::kSleepFar);
    EXPECT_TRUE(entered());
    notch_set_hit_rect(app, core::HitRect{200, 0, 320, 40});
    advance(rules::kSleepNear);
    EXPECT_FALSE(app.state().notch_interactive.load());
    sim.sim_events().clear();
  }
}

TEST_F(NotchPointerAtRest, AnOpenPanelKeepsTheFastPaceWithTheStillPointerFarAway) {
  start_far(true);
  run_for(1s, 100ms);
  notch_set_open(app, true);
  advance(rules::kSleepFar);
  const auto reads = sim.sim_screen().pointer_reads();
  const auto waits = sim.sim_screen().pointer_waits().size();
  run_for(1s, 16ms);
  EXPECT_GE(sim.sim_screen().pointer_reads() - reads, 60u);
  EXPECT_EQ(sim.sim_screen().pointer_waits().size(), waits);

  // Closed again: back to waiting for the pointer.
  notch_set_open(app, false);
  run_for(1s, 16ms);
  EXPECT_GT(sim.sim_screen().pointer_waits().size(), waits);
}

}  // namespace
}  // namespace ovix::notch
