#include "platform/sim/loop.h"

namespace ovix::platform::sim {

SimLoop::SimLoop() : main_(std::this_thread::get_id()) {}

bool SimLoop::is_main_thread() const { return std::this_thread::get_id() == main_; }

void SimLoop::adopt_current_thread() { main_ = std::this_thread::get_id(); }

Status SimLoop::post(std::function<void()> task) {
  {
    // Checked under the lock that `close` takes: a task can never slip in behind the drop.
    std::lock_guard lock(mutex_);
    if (closed_) return fail(loop_shut_down_text);
    queue_.push_back(std::move(task));
  }
  posted_.notify_all();
  return ok_status();
}

std::size_t SimLoop::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void SimLoop::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();  // outside the lock: a dropped query answers its waiting thread from here
}

std::size_t SimLoop::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

bool SimLoop::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Short waits: `done` may turn true on another thread without anything being posted.
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

}  // namespace ovix::platform::sim
