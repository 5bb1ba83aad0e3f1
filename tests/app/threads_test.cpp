// The shell's roads that other threads take: a waiting command's task opening windows while the
// main thread runs the loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "app/tray.h"
#include "commands/dispatcher.h"
#include "support/shell_harness.h"
#include "support/loopback.h"
#include "support/process_threads.h"

namespace ovix::app {
namespace {

using testing::ShellHarness;

TEST(ShellThreads, WindowsOpenedFromSeveralThreadsAtOnceGetDistinctNumbersAndAllExist) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::vector<std::string>> opened(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto label = h.app.open_secondary_window("/library");
        EXPECT_TRUE(label) << (label ? "" : label.error());
        if (label) opened[t].push_back(*label);
      }
      ++finished;
    });
  }
  // The windows are built on the main thread, which the test runs here.
  EXPECT_TRUE(h.sim.sim_loop().pump_until([&] { return finished.load() == kThreads; }, std::chrono::seconds(60)));
  for (auto& thread : threads) thread.join();

  std::set<std::string> labels;
  for (const auto& each : opened) labels.insert(each.begin(), each.end());
  EXPECT_EQ(labels.size(), static_cast<std::size_t>(kThreads * kEach));
  for (int n = 1; n <= kThreads * kEach; ++n) {
    const std::string label = "window-" + std::to_string(n);
    EXPECT_TRUE(labels.count(label)) << label;
    EXPECT_NE(h.sim.sim_windows().find(label), nullptr) << label;
  }
}

using ovix::testing::process_threads;

// The user quits while the start page's probe waits on a service that never answers: the probe
// gives up, the runtime's threads are joined in the platform's shutdown hook, and nothing of ours
// runs after that (the platform is destroyed right after, under the sanitizers in CI).
TEST(ShellThreads, QuittingWhileBootConnectProbesASilentServiceEndsEveryThreadBeforeThePlatformGoes) {
  const std::size_t before = process_threads();
  ovix::testing::BlackHole silent;
  std::atomic<int> replies{0};
  {
    ShellHarness h;
    ASSERT_TRUE(h.start());
    commands::DispatchEnvironment environment;
    environment.runtime = h.app.tasks();
    environment.probe.resolve = [&silent](const std::string&, std::uint16_t) {
      return Result<std::vector<core::SocketAddress>>(
          std::vector{*core::SocketAddress::from_ip("127.0.0.1", silent.port())});
    };
    platform::Responder responder("boot_connect", [&replies](platform::CommandReply) { ++replies; });
    ASSERT_TRUE(commands::invoke_handler(
        h.app, {"boot_connect", json::Json::object(), {"main", "main", "ovix-app://localhost"}}, responder,
        environment));
    environment.runtime.reset();
    const auto probing = [&] { return h.app.tasks() && h.app.tasks()->blocking_threads() > 0; };
    ASSERT_TRUE(h.sim.sim_loop().pump_until(probing, std::chrono::seconds(60)));

    h.sim.sim_tray().click_menu(kTrayId, tray_item::quit);
    EXPECT_EQ(h.sim.sim_loop().exit_code(), 0);
    h.sim.shut_down();

    EXPECT_EQ(h.app.tasks(), nullptr);
    EXPECT_EQ(process_threads(), before);
    EXPECT_EQ(replies.load(), 1);
  }
}

}  // namespace
}  // namespace ovix::app
