#pragma once
// The GLib main loop behind `EventLoop`: one FIFO of posted tasks drained on the main thread.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"

namespace ovix::platform::gtk {

class GtkLoop final : public EventLoop {
 public:
  GtkLoop();
  ~GtkLoop() override;

  bool is_main_thread() const override;
  Status post(std::function<void()> task) override;

  // Runs the GLib loop until an exit goes through; returns the exit code.
  int run();
  // Refuses posts from now on and drops what is queued (after the loop has ended).
  void close() override;

 protected:
  void do_quit() override;

 private:
  static int drain_cb(void* self);
  void drain();

  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  bool running_ = false;
};

}  // namespace ovix::platform::gtk
