#pragma once
// The sim's main thread: a queue of posted tasks that the test pumps itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace ovix::platform::sim {

class SimLoop final : public EventLoop {
 public:
  SimLoop();
  bool is_main_thread() const override;
  Status post(std::function<void()> task) override;

  // Runs queued tasks (and the tasks they queue) until none is left; returns how many ran.
  std::size_t pump();
  // Like pump, but waits up to `timeout` for tasks that other threads are still to post, until
  // `done` holds.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Makes the calling thread the main thread (tests that start the loop elsewhere).
  void adopt_current_thread();

  // Every exit request that reached the main thread, in order (refused and ignored ones too).
  const std::vector<std::optional<int>>& exit_requests() const { return exit_requests_; }
  // How many posted tasks wait to be pumped.
  std::size_t queued() const;
  // Refuses posts from now on and drops what is queued, as a loop that has shut down does.
  void close() override;

 protected:
  void do_quit() override {}  // the test's pumping ends by looking at exit_code()
  void on_exit_request(std::optional<int> code) override { exit_requests_.push_back(code); }

 private:
  std::thread::id main_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::optional<int>> exit_requests_;
  std::atomic<bool> closed_{false};
};

}  // namespace ovix::platform::sim
