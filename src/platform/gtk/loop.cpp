#include "platform/gtk/loop.h"

#include <gtk/gtk.h>

#include "base/log.h"

namespace ovix::platform::gtk {

GtkLoop::GtkLoop() : main_(std::this_thread::get_id()) {}

GtkLoop::~GtkLoop() { close(); }

bool GtkLoop::is_main_thread() const { return std::this_thread::get_id() == main_; }

Status GtkLoop::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(loop_shut_down_text);
    queue_.push_back(std::move(task));
    if (!scheduled_) {
      scheduled_ = true;
      schedule = true;
    }
  }
  // One idle source drains the whole queue, so tasks keep the order in which they were posted
  // whatever thread posted them.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkLoop::drain_cb, this, nullptr);
  return ok_status();
}

int GtkLoop::drain_cb(void* self) {
  static_cast<GtkLoop*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void GtkLoop::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        scheduled_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A fault in one task must not take the loop down.
    try {
      task();
    } catch (const std::exception& e) {
      log_error(log_target::lib, std::string("task on the main thread failed: ") + e.what());
    } catch (...) {
      log_error(log_target::lib, "task on the main thread failed");
    }
  }
}

void GtkLoop::do_quit() {
  if (running_) gtk_main_quit();
}

int GtkLoop::run() {
  // An exit may have gone through during set-up, before the loop ever ran.
  if (!exit_code()) {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  return exit_code().value_or(0);
}

void GtkLoop::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Dropped outside the lock: a dropped query answers its waiting thread from here.
  dropped.clear();
}

}  // namespace ovix::platform::gtk
