// The exit policy, written once in the event loop's base and run by every backend (here the
// sim's), and the sim's delivery of events by the program's listening rule.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/sim/sim_platform.h"

namespace ovix::platform {
namespace {

using sim::SimPlatform;

// Records every run event and answers exit requests from a list of decisions.
struct RunEvents {
  // Consumed from the front, one for each ExitRequested; once the list is empty, every request
  // proceeds.
  std::vector<EventDecision> answers;
  // Every run event in the order it arrived, exit requests and others alike.
  std::vector<RunEvent> seen;

  // The handler captures this, so the RunEvents must outlive the loop's use of it.
  RunEventHandler handler() {
    return [this](const RunEvent& e) {
      seen.push_back(e);
      if (e.kind != RunEventKind::ExitRequested || answers.empty()) return EventDecision::Proceed;
      const auto answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
  }
  // Pairs each event's kind with its exit code, so one comparison checks both.
  std::vector<std::pair<RunEventKind, std::optional<int>>> kinds() const {
    std::vector<std::pair<RunEventKind, std::optional<int>>> out;
    for (const auto& e : seen) out.emplace_back(e.kind, e.exit_code);
    return out;
  }
};

// Request 3 is prevented, so no code is set and no Exit event follows. Request 4 proceeds, so the
// code becomes 4 and Exit(4) is raised. The later calls with 5 and with no code are still logged
// by exit_requests, but they raise no events.
TEST(ExitPolicy, ARefusedRequestChangesNothingAndTheFirstOneLetThroughSetsTheCodeForGood) {
  SimPlatform sim;
  auto& loop = sim.sim_loop();
  RunEvents events{{EventDecision::Prevent}};
  loop.set_run_handler(events.handler());

  loop.request_exit(3);
  EXPECT_FALSE(loop.exit_code());
  loop.request_exit(4);
  EXPECT_EQ(loop.exit_code(), 4);
  // Once on its way out the program neither asks again nor changes its code.
  loop.request_exit(5);
  loop.request_exit_without_code();
  EXPECT_EQ(loop.exit_code(), 4);

  using K = RunEventKind;
  EXPECT_EQ(events.kinds(), (std::vector<std::pair<K, std::optional<int>>>{
                                {K::ExitRequested, 3}, {K::ExitRequested, 4}, {K::Exit, 4}}));
  EXPECT_EQ(loop.exit_requests(), (std::vector<std::optional<int>>{3, 4, 5, std::nullopt}));
}

// Closing "shown" leaves "hidden" open, so nothing happens yet. Closing the last window asks with
// no code, and the program then exits with 0.
TEST(ExitPolicy, TheLastWindowGoingAwayHiddenOnesCountingAsksWithoutACodeAndExitsWithZero) {
  SimPlatform sim;
  RunEvents events;
  sim.sim_loop().set_run_handler(events.handler());
  ASSERT_TRUE(sim.windows().create(WindowSpec{.label = "shown"}));
  ASSERT_TRUE(sim.windows().create(WindowSpec{.label = "hidden", .visible = false}));
  sim.sim_windows().user_close("shown");
  EXPECT_TRUE(events.seen.empty());
  sim.sim_windows().user_close("hidden");
  using K = RunEventKind;
  EXPECT_EQ(events.kinds(),
            (std::vector<std::pair<K, std::optional<int>>>{{K::ExitRequested, std::nullopt}, {K::Exit, 0}}));
  EXPECT_EQ(sim.sim_loop().exit_code(), 0);
}

// A request from another thread is only queued: the code stays unset until pump runs it on the
// thread that calls pump, which here is the test's thread.
TEST(ExitPolicy, ARequestFromAnotherThreadIsDecidedOnTheMainThread) {
  SimPlatform sim;
  std::thread::id decided_on;
  sim.sim_loop().set_run_handler([&](const RunEvent& e) {
    if (e.kind == RunEventKind::ExitRequested) decided_on = std::this_thread::get_id();
    return EventDecision::Proceed;
  });
  std::thread([&] { sim.loop().request_exit(7); }).join();
  EXPECT_FALSE(sim.sim_loop().exit_code()) << "decided before the main thread got to it";
  sim.sim_loop().pump();
  EXPECT_EQ(sim.sim_loop().exit_code(), 7);
  EXPECT_EQ(decided_on, std::this_thread::get_id());
}

// The order checked is: the request, then Exit, then the shutdown hook, then window destruction in
// creation order. run returns the code 9 given in the posted request.
TEST(ExitPolicy, RunReturnsTheCodeAfterTheShutdownHookThenClosesTheWindowsWithoutAskingAgain) {
  SimPlatform sim;
  std::vector<std::string> order;
  auto record_end = [&](const std::string& label, const WindowEvent& e) {
    if (e.kind == WindowEventKind::Destroyed) order.push_back("destroyed " + label);
    return EventDecision::Proceed;
  };
  AppWiring wiring;
  wiring.setup = [&] {
    for (const char* label : {"a", "b"}) {
      // A failed create is returned as it is, which aborts setup and so the build.
      if (auto st = sim.windows().create(WindowSpec{.label = label, .on_event = record_end}); !st) return st;
    }
    (void)sim.loop().post([&] { sim.loop().request_exit(9); });
    return ok_status();
  };
  wiring.shutdown = [&] {
    order.push_back("shutdown");
    // Work still trying to reach the main thread now fails at once instead of waiting.
    EXPECT_FALSE(sim.loop().post([] {}));
  };
  ASSERT_TRUE(sim.build(std::move(wiring)));
  EXPECT_EQ(sim.run([&](const RunEvent& e) {
    if (e.kind == RunEventKind::ExitRequested) order.push_back("asked");
    if (e.kind == RunEventKind::Exit) order.push_back("exit");
    return EventDecision::Proceed;
  }),
            9);
  EXPECT_EQ(order, (std::vector<std::string>{"asked", "exit", "shutdown", "destroyed a", "destroyed b"}));
  EXPECT_TRUE(sim.windows().labels().empty());
}

// A thread that asks the main thread something just as the loop shuts down hears at once that
// the loop is gone, not its time-out: joining it must not hold up the exit.
TEST(MainThreadQueries, AQueryTheClosingLoopDropsFailsWithTheLoopsOwnError) {
  // The asker posts a query and blocks on it, with 60 s allowed. The loop is closed while the
  // query is still queued, so the asker gets the loop's shut-down text and not a time-out.
  SimPlatform sim;
  auto& loop = sim.sim_loop();
  const auto guard_against_a_hang = std::chrono::seconds(60);
  std::optional<Result<int>> answer;
  std::thread asker([&] { answer.emplace(loop.query<int>([] { return 1; }, guard_against_a_hang)); });
  // Posted, never run.
  const auto deadline = std::chrono::steady_clock::now() + guard_against_a_hang;
  while (loop.queued() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(loop.queued(), 1u);
  loop.close();
  asker.join();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), EventLoop::loop_shut_down_text);

  // Once closed, a query is refused at the post with the same text.
  std::thread([&] { answer.emplace(loop.query<int>([] { return 1; }, guard_against_a_hang)); }).join();
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), EventLoop::loop_shut_down_text);
}

TEST(SimEvents, ReachOnlyThePagesTheListeningRuleLetsHearThem) {
  SimPlatform sim;
  AppWiring wiring;
  wiring.page_scheme = "ovix-app";
  wiring.page_host = "localhost";
  std::vector<std::pair<std::string, std::string>> asked;
  wiring.may_listen = [&](const std::string& label, const std::string& origin) {
    asked.emplace_back(label, origin);
    return origin != "https://foreign.example";
  };
  ASSERT_TRUE(sim.build(std::move(wiring)));
  ASSERT_TRUE(sim.windows().create(WindowSpec{.label = "main", .page = PageLocation::local("index.html")}));
  ASSERT_TRUE(
      sim.windows().create(WindowSpec{.label = "other", .page = PageLocation::remote("https://app.localhost:8443/x")}));

  ASSERT_TRUE(sim.events().emit_to_all("e", "1"));
  ASSERT_TRUE(sim.windows().request("other", request::Navigate{"HTTPS://Foreign.Example:443\\page"}));
  ASSERT_TRUE(sim.events().emit_to_all("e", "2"));

  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"main", "ovix-app://localhost"},
                                                                     {"other", "https://app.localhost:8443"},
                                                                     {"main", "ovix-app://localhost"},
                                                                     {"other", "https://foreign.example"}}));
  // "other" receives only the first emission, which gives three deliveries from two emit_to_all
  // calls.
  const std::vector<sim::Emission> expected = {{"main", "e", "1"}, {"other", "e", "1"}, {"main", "e", "2"}};
  EXPECT_EQ(sim.sim_events().delivered(), expected);
  EXPECT_EQ(sim.sim_events().emitted().size(), 2u);
}

}  // namespace
}  // namespace ovix::platform
