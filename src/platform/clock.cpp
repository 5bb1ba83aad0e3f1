/*
 * Reads time from the steady clock, so a reading never jumps back when the wall clock is changed.
 */
#include "platform/clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ovix::platform {

Instant SystemClock::now() { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_for(Duration d) { std::this_thread::sleep_for(d); }

bool SystemClock::sleep_unless_stopped(Duration d, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  (void)woken.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace ovix::platform
