#pragma once
// The start and the end of every backend's `run`, written once: what a failed set-up does to the
// process, and the order in which the program leaves once its loop has stopped. Backends carry
// these out (print and end the process, take their windows down); they do not decide them.
#include <functional>
#include <string>

#include "base/exit_code.h"
#include "base/result.h"
#include "platform/platform.h"

namespace ovix::platform {

// How a program whose set-up failed ends: this line on standard error, then this exit code, at
// once, with no shutdown (nothing of the program may be left half made to stop).
struct StartFailure {
  std::string message;
  int exit_code = kStartFailedExitCode;
};

// Once the loop is ready (main thread): the wiring's set-up step, then the ready event. A set-up
// that fails or throws gets no ready event: `end_process` is handed its failure and ends the
// process. Returns the set-up's own error text when it failed (for a backend whose `end_process`
// does return).
Status start_program(const AppWiring& wiring, const RunEventHandler& on_run_event,
                     const std::function<void(const StartFailure&)>& end_process);

// Once the loop has stopped (main thread), in this order: the loop takes no more posts (whatever
// still waits on it fails at once, so work being stopped is not held up); the wiring's shutdown
// runs, and one that throws is logged and the way out goes on; the notifications still waiting
// for their service are dropped (their replies say so); the global shortcuts are given back and
// hear no key from then on; `take_down_windows` lets the backend close its windows (and
// save what it remembers of them); the stores are saved.
void leave_program(Platform& platform, const AppWiring& wiring, const std::function<void()>& take_down_windows);

}  // namespace ovix::platform
