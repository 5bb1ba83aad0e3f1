// The timer thread behind the capture glow's dismissal, on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/timer_thread.h"
#include "platform/sim/clock_random.h"

namespace ovix::core {
namespace {

using namespace std::chrono_literals;

// Collects callback names in the order they ran, under a mutex because the timer thread writes
// while the test reads.
class Record {
 public:
  std::function<void()> adds(std::string name) {
    return [this, name] {
      std::lock_guard lock(mutex_);
      ran_.push_back(name);
    };
  }
  // Returns a copy taken under the lock, so the test never reads the vector while it is being
  // changed.
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> ran_;
};

// Waits (with a guard against a hang) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  // The guard uses the real steady clock, not the simulated one, so a stuck timer fails the test
  // after 30 s.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TimerThread, RunsEachCallbackWhenTheClockReachesItsInstantInOrder) {
  platform::sim::SimClock clock;
  TimerThread timer(clock);
  Record record;
  const auto t0 = clock.now();
  ASSERT_TRUE(timer.schedule(t0 + 2s, record.adds("late")));
  ASSERT_TRUE(timer.schedule(t0 + 1s, record.adds("early-first")));
  ASSERT_TRUE(timer.schedule(t0 + 1s, record.adds("early-second")));
  EXPECT_EQ(timer.pending(), 3u);

  // Together the two advances make exactly 1 s. Both timers due at t0+1s run, in the order they
  // were scheduled, even though "late" was scheduled first.
  clock.advance(999ms);
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return record.ran().size() == 2; }));
  EXPECT_EQ(record.ran(), (std::vector<std::string>{"early-first", "early-second"}));
  EXPECT_EQ(timer.pending(), 1u);

  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return record.ran().size() == 3; }));
  EXPECT_EQ(record.ran().back(), "late");

  // An instant already past runs at once.
  ASSERT_TRUE(timer.schedule(t0, record.adds("past")));
  ASSERT_TRUE(eventually([&] { return record.ran().size() == 4; }));
}

TEST(TimerThread, StopDropsWhatWaitsAndRefusesLaterTimers) {
  platform::sim::SimClock clock;
  TimerThread timer(clock);
  Record record;
  ASSERT_TRUE(timer.schedule(clock.now() + 10s, record.adds("never")));
  // stop returns without the clock moving, which shows it does not wait for pending instants.
  timer.stop();  // returns although the clock never reaches the instant
  EXPECT_EQ(timer.pending(), 0u);
  clock.advance(1h);
  // After stop, scheduling fails even for an instant that is already due. A second stop has no
  // effect.
  EXPECT_FALSE(timer.schedule(clock.now(), record.adds("after stop")));
  timer.stop();
  EXPECT_TRUE(record.ran().empty());
}

TEST(TimerThread, AThreadThatCannotStartFailsTheScheduleAndIsTriedAgainNextTime) {
  platform::sim::SimClock clock;
  std::atomic<int> attempts{0};
  // The first attempt to start a thread fails. Later attempts start a real thread through
  // start_system_thread.
  TimerThread timer(clock, [&](std::function<void()> body) -> Result<std::thread> {
    if (++attempts == 1) return fail("Resource temporarily unavailable");
    return TimerThread::start_system_thread(std::move(body));
  });
  Record record;
  auto first = timer.schedule(clock.now(), record.adds("first"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "Resource temporarily unavailable");
  // A schedule whose thread could not start leaves nothing pending, so "first" never runs.
  EXPECT_EQ(timer.pending(), 0u);

  ASSERT_TRUE(timer.schedule(clock.now(), record.adds("second")));
  ASSERT_TRUE(eventually([&] { return !record.ran().empty(); }));
  EXPECT_EQ(record.ran(), std::vector<std::string>{"second"});
  // Two attempts mean the thread was tried again on the second schedule and started then.
  EXPECT_EQ(attempts.load(), 2);
}

}  // namespace
}  // namespace ovix::core
