#pragma once
// One background thread that runs short callbacks when the injected clock reaches their instant:
// the program's timers (the capture glow's dismissal) without a thread per timer, and stoppable
// at exit without waiting for a sleep to end.
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/clock.h"

namespace ovix::core {

class TimerThread {
 public:
  // Starts a thread running `body`; a failure text when the system cannot start one.
  using ThreadStarter = std::function<Result<std::thread>(std::function<void()> body)>;
  static Result<std::thread> start_system_thread(std::function<void()> body);

  explicit TimerThread(platform::Clock& clock, ThreadStarter starter = start_system_thread);
  ~TimerThread();
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // Runs `fn` on the timer thread once the clock reads `at` or later; callbacks due together run
  // in the order of their instants, then of scheduling. The thread is started by the first call;
  // when it cannot be started, or the timer was stopped, `fn` is dropped and the failure returned.
  Status schedule(platform::Instant at, std::function<void()> fn);

  // Drops what is still waiting, lets a running callback end and joins the thread. Idempotent;
  // later schedules fail.
  void stop();

  // Callbacks scheduled and not yet started.
  std::size_t pending() const;

 private:
  struct Entry {
    platform::Instant at;
    std::uint64_t order;
    std::function<void()> fn;
  };
  void run();

  platform::Clock& clock_;
  ThreadStarter starter_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;  // kept sorted by (at, order)
  std::uint64_t next_order_ = 0;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace ovix::core
