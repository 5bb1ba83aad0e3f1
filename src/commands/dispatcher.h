#pragma once
// The program's own page commands: every command that passed the permission tables reaches
// `invoke_handler`, which runs it and sends its one reply.
#include "app/app.h"
#include "platform/commands.h"

namespace ovix::commands {

// Runs one granted command. Returns false for a name that is none of the program's commands
// (the caller then answers "Command {} not found"). Main thread.
bool invoke_handler(const app::App& app, platform::CommandRequest request, platform::Responder responder);

}  // namespace ovix::commands
