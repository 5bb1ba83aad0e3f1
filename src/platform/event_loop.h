#pragma once
// The main thread's event loop: every window operation runs there.
#include <chrono>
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

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  virtual bool is_main_thread() const = 0;

  // Queues `task` to run on the main thread. Tasks run in the order they were posted, from
  // whatever thread; window requests and event emissions share this one queue.
  virtual Status post(std::function<void()> task) = 0;

  // Asks the loop to exit with `code`; the run-event handler may refuse it.
  virtual void request_exit(int code) = 0;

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
};

}  // namespace ovix::platform
