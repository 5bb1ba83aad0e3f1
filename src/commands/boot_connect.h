#pragma once
// The start page's hand-over: probe the service and, when it answers, navigate the calling window
// to it.
#include <functional>
#include <string>

#include "core/app.h"
#include "base/result.h"
#include "core/reachability.h"
#include "core/records.h"
#include "core/task_runtime.h"

namespace ovix::commands {

// Runs the probe as a blocking job on `runtime` and calls `done` on a worker: a result carrying the
// probe's text when the service is unreachable, success after the navigate request was posted, or a
// failure when the job ended without a result or the request could not be posted.
void boot_connect(const core::App& app, std::string window_label, core::TaskRuntime& runtime, core::ProbeOptions probe,
                  std::function<void(Result<core::BootConnectResult>)> done);

}  // namespace ovix::commands
