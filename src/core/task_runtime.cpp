#include "core/task_runtime.h"

#include <stdexcept>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"

namespace ovix::core {

std::string task_cancelled_text(std::uint64_t id) { return ovix::format("task {} was cancelled", id); }

std::string task_panicked_text(std::uint64_t id, const std::string* message) {
  if (!message) return ovix::format("task {} panicked", id);
  return ovix::format("task {} panicked with message {}", id, json::quote(*message));
}

TaskRuntime::TaskRuntime(RuntimeOptions options) : options_(options) {
  if (options_.workers == 0) options_.workers = 1;
  if (options_.max_blocking_threads == 0) options_.max_blocking_threads = 1;
  workers_.reserve(options_.workers);
  for (std::size_t i = 0; i < options_.workers; ++i) {
    try {
      workers_.push_back(options_.start_thread([this] { worker_loop(); }));
    } catch (const std::exception& e) {
      log_warning(log_target::lib, ovix::format("a task worker could not be started: {}", e.what()));
    }
  }
  // With no worker at all, nothing could ever run a task: refuse them rather than queue forever.
  if (workers_.empty()) workers_stopping_ = workers_gone_ = true;
}

TaskRuntime::~TaskRuntime() { shutdown(); }

bool TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(worker_mutex_);
    if (workers_stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  worker_wake_.notify_one();
  return true;
}

void TaskRuntime::continue_on_worker(std::function<void()> task) {
  {
    std::lock_guard lock(worker_mutex_);
    if (!workers_gone_) {
      // While stopping, the workers still drain their queue, so continuations are not lost.
      tasks_.push_back(std::move(task));
      worker_wake_.notify_one();
      return;
    }
  }
  task();
}

void TaskRuntime::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(worker_mutex_);
      worker_wake_.wait(lock, [&] { return !tasks_.empty() || workers_stopping_; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // A task that throws ends alone; its reply end, released unanswered, tells the page so.
    try {
      task();
    } catch (...) {
    }
  }
}

void TaskRuntime::submit_blocking(std::function<void()> run,
                                  std::function<void(std::uint64_t, std::exception_ptr, bool)> done) {
  std::vector<std::thread> finished;
  std::uint64_t id = 0;
  bool refused = false;
  std::exception_ptr start_error;
  {
    std::lock_guard lock(pool_mutex_);
    id = next_id_++;
    if (pool_stopping_) {
      refused = true;
    } else {
      jobs_.push_back(PoolJob{id, std::move(run), done});
      if (idle_ > 0) {
        // Claim one idle thread for this job, so that a second job does not count on it too.
        --idle_;
        ++notified_;
        pool_wake_.notify_one();
      } else if (live_pool_threads_ < options_.max_blocking_threads) {
        pool_threads_.emplace_front();
        auto self = pool_threads_.begin();
        try {
          *self = options_.start_thread([this, self] { blocking_loop(self); });
          ++live_pool_threads_;
        } catch (const std::exception& e) {
          // No thread for this job: the pool stays as it was and the job fails now, rather than
          // waiting for a thread that may never free up.
          pool_threads_.erase(self);
          jobs_.pop_back();
          start_error =
              std::make_exception_ptr(std::runtime_error(ovix::format("failed to start a thread: {}", e.what())));
        }
      }
      reap_finished_locked(finished);
    }
  }
  for (auto& t : finished) t.join();
  if (refused) continue_on_worker([done = std::move(done), id] { done(id, nullptr, true); });
  // Moved, not copied: the worker then holds the only reference, so the error is read and freed on
  // one thread (the exception's count lives in a runtime library that the race checker cannot see).
  if (start_error) {
    continue_on_worker([done = std::move(done), id, error = std::move(start_error)] { done(id, error, false); });
  }
}

void TaskRuntime::reap_finished_locked(std::vector<std::thread>& out) {
  for (auto it : finished_threads_) {
    out.push_back(std::move(*it));
    pool_threads_.erase(it);
  }
  finished_threads_.clear();
}

void TaskRuntime::blocking_loop(std::list<std::thread>::iterator self) {
  std::unique_lock lock(pool_mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      PoolJob job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        job.run();
      } catch (...) {
        error = std::current_exception();
      }
      // The error travels with its continuation: the thread that reads it also lets it go, so no
      // other thread frees the exception while its text is being read.
      continue_on_worker(
          [done = std::move(job.done), id = job.id, error = std::move(error)] { done(id, error, false); });
      lock.lock();
      continue;
    }
    if (pool_stopping_) break;
    ++idle_;
    const bool woken = pool_wake_.wait_for(lock, options_.keep_alive, [&] { return notified_ > 0 || pool_stopping_; });
    if (woken && notified_ > 0) {
      --notified_;  // idle_ was taken down by the one who claimed this thread
      continue;
    }
    --idle_;
    if (!woken) break;  // idle for too long
    // Stopping: loop once more to leave through the check above.
  }
  --live_pool_threads_;
  finished_threads_.push_back(self);
}

void TaskRuntime::shutdown() {
  std::lock_guard serial(shutdown_mutex_);
  // The pool first: running jobs end on their own, queued ones are cancelled; their continuations
  // still reach the workers, which are alive until the next step.
  std::deque<PoolJob> cancelled;
  {
    std::lock_guard lock(pool_mutex_);
    pool_stopping_ = true;
    cancelled.swap(jobs_);
  }
  pool_wake_.notify_all();
  for (auto& job : cancelled) {
    continue_on_worker([done = std::move(job.done), id = job.id] { done(id, nullptr, true); });
  }
  for (;;) {
    std::list<std::thread> threads;
    {
      std::lock_guard lock(pool_mutex_);
      threads.splice(threads.end(), pool_threads_);
      finished_threads_.clear();
    }
    if (threads.empty()) break;
    for (auto& t : threads) t.join();
  }
  {
    std::lock_guard lock(worker_mutex_);
    workers_stopping_ = true;
  }
  worker_wake_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  std::deque<std::function<void()>> late;
  {
    std::lock_guard lock(worker_mutex_);
    workers_gone_ = true;
    late.swap(tasks_);
  }
  // Anything queued after the workers left runs here rather than being lost; what these queue in
  // turn runs at once (the workers are gone).
  for (auto& task : late) {
    try {
      task();
    } catch (...) {
    }
  }
}

bool TaskRuntime::stopping() const {
  std::lock_guard lock(pool_mutex_);
  return pool_stopping_;
}

std::size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(pool_mutex_);
  return live_pool_threads_;
}

}  // namespace ovix::core
