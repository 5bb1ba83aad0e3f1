/*
 * Implements the simulated clock and random source. Every sleep goes through sleep_locked, which
 * records the sleeper's deadline and optional wake check under one mutex, so settled() can tell a
 * test when every sleeper is blocked and none is due. advance, poke and stop change that state and
 * then notify the one condition variable all sleepers wait on. SimRandom hands out queued bytes
 * first, then a counting byte stream, under its own lock.
 */
#include "platform/sim/clock_random.h"

#include <algorithm>

namespace ovix::platform::sim {

Instant SimClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

// Every sleep of the clock: with its lock held, until the clock is stopped, `d` has passed on it,
// or `ends_early` holds. `woken`, when given, is also asked by settled().
void SimClock::sleep_locked(std::unique_lock<std::mutex>& lock, Duration d, const std::function<bool()>& ends_early,
                            const std::function<bool()>* woken) {
  // A stopped clock, or an early end that already holds, returns without being counted as a
  // sleeper.
  if (stopped_ || ends_early()) return;
  // With auto-advance the sleeper moves time itself and returns at once, notifying so other
  // waiting sleepers recheck their deadlines.
  if (auto_advance_) {
    now_ += d;
    changed_.notify_all();
    return;
  }
  const auto deadline = now_ + d;
  ++sleepers_;
  // Multisets keep equal deadlines and checks from several threads apart, and each sleeper erases
  // exactly its own entry through the iterator it got.
  const auto entry = deadlines_.insert(deadline);
  const auto check = woken ? wake_checks_.insert(woken) : wake_checks_.end();
  changed_.notify_all();
  // Rechecked on every notify: advance moves now_, poke makes ends_early be asked again, and stop
  // ends every wait.
  changed_.wait(lock, [&] { return stopped_ || now_ >= deadline || ends_early(); });
  if (woken) wake_checks_.erase(check);
  deadlines_.erase(entry);
  --sleepers_;
}

void SimClock::sleep_for(Duration d) {
  std::unique_lock lock(mutex_);
  sleep_locked(
      lock, d, [] { return false; }, nullptr);
}

bool SimClock::sleep_unless_stopped(Duration d, std::stop_token stop) {
  // Made before the lock is taken: a stop already requested runs the callback at once.
  std::stop_callback wake(stop, [this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  sleep_locked(
      lock, d, [&] { return stop.stop_requested(); }, nullptr);
  // False only when the stop token ended the sleep; a clock stop or elapsed time gives true.
  return !stop.stop_requested();
}

void SimClock::sleep_unless_woken(Duration d, const std::function<bool()>& woken) {
  std::unique_lock lock(mutex_);
  sleep_locked(lock, d, woken, &woken);
}

void SimClock::poke() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void SimClock::advance(Duration d) {
  {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  changed_.notify_all();
}

void SimClock::set_auto_advance(bool on) {
  std::lock_guard lock(mutex_);
  auto_advance_ = on;
}

void SimClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool SimClock::settled(std::size_t sleepers) const {
  std::lock_guard lock(mutex_);
  const bool woken = std::any_of(wake_checks_.begin(), wake_checks_.end(), [](auto* check) { return (*check)(); });
  // Example: one sleeper due at 2h with now_ at 1h gives settled(1) true; after advance(1h) the
  // earliest deadline no longer lies ahead, so it is false until that sleeper wakes and leaves.
  return sleepers_ >= sleepers && (deadlines_.empty() || *deadlines_.begin() > now_) && !woken;
}

std::size_t SimClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

Status SimRandom::fill(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (failing_) return fail(*failing_);
  for (auto& b : out) {
    if (queued_.empty()) {
      // The counter is 8-bit, so after 255 the stream wraps to 0.
      b = next_++;
    } else {
      b = queued_.front();
      queued_.pop_front();
    }
  }
  return ok_status();
}

void SimRandom::set_bytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Replaces any bytes still queued rather than appending to them.
  queued_.assign(bytes.begin(), bytes.end());
}

}  // namespace ovix::platform::sim
