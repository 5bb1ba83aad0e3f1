#pragma once
// The main thread's event loop: every window operation runs there.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/types.h"

namespace ovix::platform {

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  // For ExitRequested: the code of an explicit exit, or none when the last window went away.
  std::optional<int> exit_code;
};

// Returns Prevent to refuse an exit request; ignored for other kinds.
using RunEventHandler = std::function<EventDecision(const RunEvent&)>;

// The exit policy lives here, once for every backend: an exit request (from any thread) goes to
// the run-event handler on the main thread, which may refuse it; the first request it lets
// through sets the exit code, reports Exit once and asks the backend to quit; every later
// request is ignored. A backend supplies only the quit itself.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  virtual bool is_main_thread() const = 0;

  // Queues `task` to run on the main thread. Tasks run in the order they were posted, from
  // whatever thread; window requests and event emissions share this one queue.
  virtual Status post(std::function<void()> task) = 0;

  // Asks the loop to exit with `code`; the run-event handler may refuse it.
  void request_exit(int code);
  // The exit request that follows the last window going away: no code of its own (main thread).
  void request_exit_without_code();

  // Set before the loop runs; called on the main thread only.
  void set_run_handler(RunEventHandler handler) { run_handler_ = std::move(handler); }
  // The code of the exit that went through, if one did.
  std::optional<int> exit_code() const { return exit_code_; }

  // Runs `fn` on the main thread and returns its result: inline on the main thread, otherwise
  // waiting up to `timeout` for the loop to get to it.
  template <class T>
  Result<T> query(std::function<T()> fn, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    if (is_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto posted = post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    if (!posted) return fail(posted.error());
    if (future.wait_for(timeout) != std::future_status::ready) return fail("the main thread did not answer in time");
    return future.get();
  }

 protected:
  // Backend hook, main thread, called once: stop running the loop.
  virtual void do_quit() = 0;
  // Backend hook, main thread: sees every exit request before the policy does (the sim records them).
  virtual void on_exit_request(std::optional<int> /*code*/) {}

 private:
  void handle_exit_request(std::optional<int> code);

  RunEventHandler run_handler_;
  std::optional<int> exit_code_;
};

// The one rule of every backend for a window that has gone (main thread): when no window of the
// program is left, the loop is asked to exit without a code and the run-event handler decides.
// Hidden windows count, so a hidden notch panel or overlay keeps the process. While a backend
// takes its windows down on the way out (`tearing_down`), nothing is asked.
void after_window_gone(EventLoop& loop, std::size_t windows_left, bool tearing_down = false);

}  // namespace ovix::platform
