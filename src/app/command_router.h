#pragma once
// Where every page command goes: the permission gate first, then the window shell's own window
// and event commands, then the program's own commands.
#include "core/app.h"
#include "platform/commands.h"

namespace ovix::app {

// Answers one page command exactly once. A command the gate refuses gets
// "Command {} not allowed by ACL"; a granted one that nothing carries out "Command {} not found".
void route_page_command(const core::App& app, platform::CommandRequest request, platform::Responder responder);

// The sink the platform hands every page command to.
platform::CommandSink make_command_router(const core::App& app);

}  // namespace ovix::app
