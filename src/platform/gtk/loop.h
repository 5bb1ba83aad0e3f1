#pragma once
// The GLib main loop behind `EventLoop`: one FIFO of posted tasks drained on the main thread.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/event_loop.h"

namespace ovix::platform::gtk {

class GtkLoop final : public EventLoop {
 public:
  GtkLoop();
  ~GtkLoop() override;

  bool is_main_thread() const override;
  Status post(std::function<void()> task) override;
  void request_exit(int code) override;

  void set_run_handler(RunEventHandler handler) { run_handler_ = std::move(handler); }
  const RunEventHandler& run_handler() const { return run_handler_; }
  // The exit request that follows the last window going away (main thread).
  void request_exit_without_code();
  // Runs the GLib loop until an exit goes through; returns the exit code.
  int run();
  // Refuses posts from now on and drops what is queued (after the loop has ended).
  void close();

 private:
  static int drain_cb(void* self);
  void drain();
  void handle_exit_request(std::optional<int> code);

  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  RunEventHandler run_handler_;
  std::optional<int> exit_code_;
  bool running_ = false;
};

}  // namespace ovix::platform::gtk
