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

  // Refuses posts from now on and drops what is queued; a dropped query answers its waiting
  // thread at once. The way out closes the loop once it has stopped (main thread).
  virtual void close() = 0;

  // Asks the loop to exit with `code`; the run-event handler may refuse it.
  void request_exit(int code);
  // The exit request that follows the last window going away: no code of its own (main thread).
  void request_exit_without_code();

  // Set before the loop runs; called on the main thread only.
  void set_run_handler(RunEventHandler handler) { run_handler_ = std::move(handler); }
  // The code of the exit that went through, if one did.
  std::optional<int> exit_code() const { return exit_code_; }

  // Runs `fn` on the main thread and returns its result: inline on the main thread, otherwise
  // waiting up to `timeout` for the loop to get to it. A query the loop drops unrun (it was
  // posted to a loop that is closing, or closed meanwhile) fails at once with
  // `loop_shut_down_text`, so a thread being stopped at exit is not held up by the time-out.
  template <class T>
  Result<T> query(std::function<T()> fn, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    if (is_main_thread()) return fn();
    auto reply = std::make_shared<QueryReply<T>>();
    auto future = reply->future();
    auto posted = post([reply, fn = std::move(fn)] { reply->answer(fn); });
    if (!posted) return fail(posted.error());
    // From here on only the task holds the reply: dropping the task answers the query.
    reply.reset();
    if (future.wait_for(timeout) != std::future_status::ready) return fail("the main thread did not answer in time");
    return future.get();
  }

  static constexpr const char* loop_shut_down_text = "the event loop has shut down";

 protected:
  // Backend hook, main thread, called once: stop running the loop.
  virtual void do_quit() = 0;
  // Backend hook, main thread: sees every exit request before the policy does (the sim records them).
  virtual void on_exit_request(std::optional<int> /*code*/) {}

 private:
  void handle_exit_request(std::optional<int> code);

  // The answer end of one query, owned by its posted task. Whatever becomes of the task (run,
  // thrown out of, or dropped by a loop that shuts down), the waiting thread hears of it.
  template <class T>
  class QueryReply {
   public:
    QueryReply() = default;
    QueryReply(const QueryReply&) = delete;
    QueryReply& operator=(const QueryReply&) = delete;
    ~QueryReply() {
      if (!answered_) promise_.set_value(fail(loop_shut_down_text));
    }
    std::future<Result<T>> future() { return promise_.get_future(); }
    void answer(const std::function<T()>& fn) {
      std::optional<T> value;
      try {
        value.emplace(fn());
      } catch (...) {
        answered_ = true;
        promise_.set_value(fail("the main thread's task failed"));
        throw;  // the loop reports it
      }
      answered_ = true;
      promise_.set_value(Result<T>(std::move(*value)));
    }

   private:
    std::promise<Result<T>> promise_;
    bool answered_ = false;
  };

  RunEventHandler run_handler_;
  std::optional<int> exit_code_;
};

// The one rule of every backend for a window that has gone (main thread): when no window of the
// program is left, the loop is asked to exit without a code and the run-event handler decides.
// Hidden windows count, so a hidden notch panel or overlay keeps the process. While a backend
// takes its windows down on the way out (`tearing_down`), nothing is asked.
void after_window_gone(EventLoop& loop, std::size_t windows_left, bool tearing_down = false);

}  // namespace ovix::platform
