#pragma once
// The one table of page commands (the program's own and the window shell's): every command that
// passed the permission tables reaches `invoke_handler`, which reads its arguments, runs it and
// sends its one reply.
#include <memory>
#include <string_view>

#include "commands/call.h"
#include "core/app.h"
#include "core/reachability.h"
#include "core/task_runtime.h"
#include "platform/commands.h"

namespace ovix::commands {

// What the commands that wait run on and reach the network with. The defaults are the
// application's runtime (created at its first use) and the system's resolver and sockets; tests
// bring their own.
struct DispatchEnvironment {
  std::shared_ptr<core::TaskRuntime> runtime;
  core::ProbeOptions probe;
};

// Where a command's body runs.
enum class CommandRuns { MainThread, Task };

// Runs one granted command. Returns false for a name that is none of the program's commands (the
// caller then answers "Command {} not found"); every other request is answered exactly once. Main
// thread: the commands that wait return at once and reply from their task.
bool invoke_handler(const core::App& app, platform::CommandRequest request, platform::Responder responder);
bool invoke_handler(const core::App& app, platform::CommandRequest request, platform::Responder responder,
                    const DispatchEnvironment& environment);

// The entry the application builder is given: passes the request on unchanged.
bool invoke_handler_shim(const core::App& app, platform::CommandRequest request, platform::Responder responder);

// Where `name` runs, or none when it is no command of the program (compared byte for byte).
std::optional<CommandRuns> command_runs(std::string_view name);

}  // namespace ovix::commands
