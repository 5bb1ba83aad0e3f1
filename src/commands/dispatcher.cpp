#include "commands/dispatcher.h"

namespace ovix::commands {

bool invoke_handler(const app::App&, platform::CommandRequest, platform::Responder) { return false; }

}  // namespace ovix::commands
