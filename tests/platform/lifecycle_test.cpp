// The start and the end of a run as every backend carries them out, here the sim's: a set-up that
// fails ends the process before the ready event, and the way out goes on past a shutdown that
// throws, giving every shortcut back.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/sim/sim_platform.h"

namespace ovix::platform {
namespace {

using sim::SimPlatform;

const Accelerator ctrl_k{{Modifier::Ctrl}, Key::KeyK};

class Lifecycle : public ::testing::Test {
 protected:
  Lifecycle() {
    previous_sink_ = set_log_sink([this](const LogRecord& record) { logs.push_back(record); });
  }
  ~Lifecycle() override { set_log_sink(previous_sink_); }

  // Runs the sim with `wiring` and returns its exit code; every run event seen is kept.
  int run(AppWiring wiring) {
    EXPECT_TRUE(sim.build(std::move(wiring)));
    return sim.run([this](const RunEvent& event) {
      run_events.push_back(event.kind);
      return EventDecision::Proceed;
    });
  }

  SimPlatform sim;
  std::vector<LogRecord> logs;
  std::vector<RunEventKind> run_events;

 private:
  LogSink previous_sink_;
};

TEST_F(Lifecycle, ASetUpThatFailsOrThrowsEndsTheProcessWithoutTheReadyEventOrAShutdown) {
  const struct {
    const char* name;
    std::function<Status()> setup;
    std::string line;
  } cases[] = {
      {"fails", [] { return fail("no status notifier host"); },
       "error while running Ovix Desktop: no status notifier host"},
      {"throws", []() -> Status { throw std::runtime_error("the tray library gave up"); },
       "error while running Ovix Desktop: the tray library gave up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimPlatform fresh;
    std::vector<RunEventKind> seen;
    bool shut_down = false;
    AppWiring wiring;
    wiring.setup = c.setup;
    wiring.shutdown = [&] { shut_down = true; };
    ASSERT_TRUE(fresh.build(std::move(wiring)));
    EXPECT_EQ(fresh.run([&](const RunEvent& event) {
      seen.push_back(event.kind);
      return EventDecision::Proceed;
    }),
              101);
    ASSERT_TRUE(fresh.start_failure());
    EXPECT_EQ(fresh.start_failure()->message, c.line);
    EXPECT_EQ(fresh.start_failure()->exit_code, 101);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(shut_down);
  }
}

TEST_F(Lifecycle, AShutdownThatThrowsIsLoggedAndTheShortcutsAreGivenBackAllTheSame) {
  int presses = 0;
  AppWiring wiring;
  wiring.setup = [&] {
    auto taken = sim.shortcuts().register_shortcut(ctrl_k, [&](ShortcutState) { ++presses; });
    // The program runs, then leaves as its own Quit does.
    if (taken) (void)sim.loop().post([&] { sim.loop().request_exit(0); });
    return taken;
  };
  wiring.shutdown = [] { throw std::runtime_error("a thread would not stop"); };
  EXPECT_EQ(run(std::move(wiring)), 0);
  EXPECT_FALSE(sim.start_failure());
  EXPECT_EQ(run_events,
            (std::vector<RunEventKind>{RunEventKind::Ready, RunEventKind::ExitRequested, RunEventKind::Exit}));

  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, LogLevel::Error);
  EXPECT_EQ(logs[0].target, log_target::lib);
  EXPECT_EQ(logs[0].message, "shutting down failed: a thread would not stop");

  // The key is nobody's any more, and the program cannot take one back on its way out.
  EXPECT_TRUE(sim.sim_shortcuts().registered().empty());
  EXPECT_FALSE(sim.shortcuts().is_registered(ctrl_k));
  sim.sim_shortcuts().press(ctrl_k);
  EXPECT_EQ(presses, 0);
  auto again = sim.shortcuts().register_shortcut(ctrl_k, [](ShortcutState) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Ctrl+KeyK cannot be registered while the program shuts down");
}

}  // namespace
}  // namespace ovix::platform
