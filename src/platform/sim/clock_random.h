#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"

namespace ovix::platform::sim {

// Time moved by hand. A thread that sleeps wakes when the test has moved the clock past its
// deadline; with auto-advance on, sleeping moves the clock itself (single-threaded tests).
class SimClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration d) override;
  bool sleep_unless_stopped(Duration d, std::stop_token stop) override;

  // Sleeps like sleep_for, and ends early once `woken` holds; `poke` makes sleepers ask it again.
  // `woken` is asked with the clock's lock held: it reads nothing that takes a lock.
  void sleep_unless_woken(Duration d, const std::function<bool()>& woken);
  void poke();

  void advance(Duration d);
  void set_auto_advance(bool on);
  // Wakes every sleeper at once and makes later sleeps return immediately (test tear-down).
  void stop();
  std::size_t sleepers() const;
  // At least `sleepers` threads sleep and none of them is due or woken: whatever the last advance
  // or poke woke has run and gone back to sleep.
  bool settled(std::size_t sleepers) const;

 private:
  void sleep_locked(std::unique_lock<std::mutex>& lock, Duration d, const std::function<bool()>& ends_early,
                    const std::function<bool()>* woken);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Instant now_{std::chrono::hours(1)};
  bool auto_advance_ = false;
  bool stopped_ = false;
  std::size_t sleepers_ = 0;
  std::multiset<Instant> deadlines_;
  std::multiset<const std::function<bool()>*> wake_checks_;
};

// A predictable byte stream: 0, 1, 2, ... unless the test sets other bytes.
class SimRandom final : public RandomSource {
 public:
  Status fill(std::span<std::uint8_t> out) override;
  void fail_with(std::string error) { failing_ = std::move(error); }
  // The next bytes handed out, in this order; the counting stream goes on after them.
  void set_bytes(std::vector<std::uint8_t> bytes);

 private:
  std::mutex mutex_;
  std::uint8_t next_ = 0;
  std::deque<std::uint8_t> queued_;
  std::optional<std::string> failing_;
};

}  // namespace ovix::platform::sim
