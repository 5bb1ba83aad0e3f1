/*
 * Checks how the channel, the guarded slot and the sim platform behave across threads. Work that
 * worker threads post to the sim loop, such as window requests and events, only runs when the test
 * thread pumps. A query made from a worker waits until that pump answers it. A sleeper on the sim
 * clock wakes only once the test has advanced the clock past its deadline. Each test joins its
 * threads before it reads the shared results.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/channel.h"
#include "base/guarded.h"
#include "platform/sim/sim_platform.h"

namespace ovix {
namespace {

TEST(ChannelThreads, ReceiverSeesTheMessageOrTheClosedChannel) {
  auto [tx, rx] = Channel<int>::make();
  std::thread sender([tx = std::move(tx)] { tx.send(7); });
  // The 60-second limit only guards against a hang, since the sender thread sends at once.
  auto [status, value] = rx.recv_for(std::chrono::seconds(60));
  sender.join();
  EXPECT_EQ(status, RecvStatus::Received);
  EXPECT_EQ(value, 7);

  auto [tx2, rx2] = Channel<int>::make();
  // The sender is moved into a local that goes out of scope, which drops the sending end. The
  // receiver therefore sees Closed rather than a timeout.
  std::thread dropper([tx2 = std::move(tx2)]() mutable { auto gone = std::move(tx2); });
  dropper.join();
  EXPECT_EQ(rx2.recv_for(std::chrono::seconds(60)).first, RecvStatus::Closed);
}

TEST(ChannelThreads, ReplacedSenderEndsTheOlderWait) {
  Guarded<std::optional<Channel<int>::Sender>> slot;
  auto [tx, rx] = Channel<int>::make();
  slot.replace(std::move(tx));
  // The waiter can only end as Closed, and only once the slot's next replace drops the sender it
  // was holding.
  std::thread waiter([&rx = rx] { EXPECT_EQ(rx.recv_for(std::chrono::seconds(60)).first, RecvStatus::Closed); });
  auto [tx_new, rx_new] = Channel<int>::make();
  slot.replace(std::move(tx_new));  // the older sending end is dropped here
  waiter.join();
  // The new sender still sits in the slot, so the new receiver's short wait times out instead of
  // reporting Closed.
  EXPECT_EQ(rx_new.recv_for(std::chrono::milliseconds(1)).first, RecvStatus::TimedOut);
}

TEST(SimLoopThreads, PostsFromOtherThreadsRunInOrderOnTheMainThread) {
  platform::sim::SimPlatform sim;
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      (void)sim.loop().post([&order, i] { order.push_back(i); });
    }
  });
  // The join comes before the pump, so all 100 posts are queued first. The pump then runs them on
  // the test thread, and the sorted order shows they kept the worker's posting order.
  worker.join();
  sim.sim_loop().pump();
  ASSERT_EQ(order.size(), 100u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(SimLoopThreads, WindowRequestsFromOtherThreadsKeepTheirOrderWithEmissions) {
  platform::sim::SimPlatform sim;
  ASSERT_TRUE(
      sim.windows().create(platform::WindowSpec{.label = "main", .page = platform::PageLocation::local("index.html")}));
  std::thread worker([&] {
    (void)sim.windows().request("main", platform::request::Show{});
    (void)sim.events().emit_to("main", "desktop:navigate", "\"/\"");
    (void)sim.windows().request("main", platform::request::Focus{});
  });
  worker.join();
  // The worker's window requests are only queued until the test thread pumps. After the pump, show
  // and set_focus are logged in order and the one emission is recorded.
  EXPECT_TRUE(sim.sim_windows().requests().empty());
  sim.sim_loop().pump();
  EXPECT_EQ(sim.sim_windows().request_log("main"), (std::vector<std::string>{"show", "set_focus"}));
  ASSERT_EQ(sim.sim_events().emitted().size(), 1u);
}

TEST(SimLoopThreads, QueriesFromOtherThreadsWaitForTheMainThread) {
  platform::sim::SimPlatform sim;
  ASSERT_TRUE(sim.windows().create(
      platform::WindowSpec{.label = "notch", .page = platform::PageLocation::remote("https://x/"), .visible = false}));
  std::optional<Result<bool>> answer;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer.emplace(sim.windows().is_visible("notch"));
    done = true;
  });
  // The worker's is_visible waits for the main loop to answer, so the test pumps until done is set
  // instead of joining first.
  sim.sim_loop().pump_until([&] { return done.load(); }, std::chrono::seconds(60));
  worker.join();
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_FALSE(answer->value());
}

TEST(SimClockThreads, SleepersWakeWhenTheTestMovesTheClock) {
  platform::sim::SimClock clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleep_for(std::chrono::seconds(2));
    woke = true;
  });
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(std::chrono::seconds(1));
  // Only one of the two seconds has passed, so the sleeper must still be asleep.
  EXPECT_FALSE(woke.load());
  clock.advance(std::chrono::seconds(1));
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

}  // namespace
}  // namespace ovix
