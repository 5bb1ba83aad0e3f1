#pragma once
// The asynchronous task runtime of the commands that wait: a few worker threads that run tasks,
// and a blocking pool that grows with demand for the jobs that wait (a network probe, a screen
// capture, an area selection that may take up to 600 s). A task never blocks a worker: it hands
// its waiting to the pool and continues, on a worker, when the job is done.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace ovix::core {

struct RuntimeOptions {
  std::size_t workers = 2;
  // Enough that no waiting job ever starves another; idle pool threads leave after `keep_alive`.
  std::size_t max_blocking_threads = 512;
  std::chrono::milliseconds keep_alive{10'000};
  // Starts one thread of the runtime; may throw, as std::thread does when the system has none to
  // give. Tests put a failing one here.
  std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
};

// The texts of a job that ended without a result.
std::string task_cancelled_text(std::uint64_t id);
std::string task_panicked_text(std::uint64_t id, const std::string* message);

class TaskRuntime {
 public:
  explicit TaskRuntime(RuntimeOptions options = {});
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on a worker. False (and the task is dropped unrun) once the runtime is shut down,
  // or when not one worker could be started.
  bool spawn(std::function<void()> task);

  // Runs `job` on the blocking pool, then `then` on a worker with the job's value, or with the
  // runtime's text when the job threw or no thread could be started for it ("task {} panicked
  // ...") or never ran because the runtime shut down first ("task {} was cancelled").
  template <class T>
  void spawn_blocking(std::function<T()> job, std::function<void(Result<T>)> then);

  // Stops taking work, lets running jobs end, cancels the queued ones, runs the tasks still queued
  // (continuations included) and joins every thread. Idempotent.
  void shutdown();

  // True once `shutdown` has begun: jobs that wait on something slow should give up.
  bool stopping() const;

  // Live threads of the blocking pool (for tests).
  std::size_t blocking_threads() const;

 private:
  void submit_blocking(std::function<void()> run, std::function<void(std::uint64_t, std::exception_ptr, bool)> done);
  // Runs `task` on a worker, or on the calling thread when the workers are gone.
  void continue_on_worker(std::function<void()> task);
  void worker_loop();
  void blocking_loop(std::list<std::thread>::iterator self);
  void reap_finished_locked(std::vector<std::thread>& out);

  RuntimeOptions options_;

  std::mutex worker_mutex_;
  std::condition_variable worker_wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  bool workers_stopping_ = false;
  bool workers_gone_ = false;

  struct PoolJob {
    std::uint64_t id;
    std::function<void()> run;
    std::function<void(std::uint64_t, std::exception_ptr, bool)> done;  // (id, error, cancelled)
  };
  mutable std::mutex pool_mutex_;
  std::condition_variable pool_wake_;
  std::deque<PoolJob> jobs_;
  std::list<std::thread> pool_threads_;
  std::vector<std::list<std::thread>::iterator> finished_threads_;
  std::size_t live_pool_threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t notified_ = 0;
  bool pool_stopping_ = false;
  std::uint64_t next_id_ = 1;

  std::mutex shutdown_mutex_;
};

template <class T>
void TaskRuntime::spawn_blocking(std::function<T()> job, std::function<void(Result<T>)> then) {
  auto outcome = std::make_shared<std::optional<T>>();
  submit_blocking([job = std::move(job), outcome] { outcome->emplace(job()); },
                  [outcome, then = std::move(then)](std::uint64_t id, std::exception_ptr error, bool cancelled) {
                    if (cancelled) return then(fail(task_cancelled_text(id)));
                    if (error) {
                      try {
                        std::rethrow_exception(error);
                      } catch (const std::exception& e) {
                        const std::string message = e.what();
                        return then(fail(task_panicked_text(id, &message)));
                      } catch (...) {
                        return then(fail(task_panicked_text(id, nullptr)));
                      }
                    }
                    then(Result<T>(std::move(**outcome)));
                  });
}

}  // namespace ovix::core
