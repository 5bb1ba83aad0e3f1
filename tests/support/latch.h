#pragma once
// A latch that holds a blocking job until the test opens it, and the guard against a hang that
// every wait of such a test uses.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ovix::testing {

// Generous guard against a hang; no test asserts on how long anything takes.
inline constexpr auto hang_guard = std::chrono::seconds(30);

class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace ovix::testing
