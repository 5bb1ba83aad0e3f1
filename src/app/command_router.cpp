#include "app/command_router.h"

#include "commands/arguments.h"
#include "commands/dispatcher.h"
#include "context/app_context.h"
#include "context/shell_commands.h"

namespace ovix::app {

void route_page_command(const core::App& app, platform::CommandRequest request, platform::Responder responder) {
  const auto* context = app.context();
  const std::string key = request.name;
  if (!context) return (void)responder.reject(command_not_allowed_text(key));

  // The gate comes before any argument is read, so a page without the grant learns nothing of a
  // command's arguments.
  const auto& caller = request.caller;
  const auto grants = check_command_access(context->command_access, key, caller.window_label, caller.webview_label,
                                           PageCaller::from_url(caller.origin));
  if (grants.empty()) return (void)responder.reject(command_not_allowed_text(key));

  // A window command may name another window: only one the caller's own grants cover.
  if (is_window_module_command(key)) {
    auto target = commands::Arguments(request).window_target();
    if (!target) return (void)responder.reject(target.error());
    if (!grants_cover_window(grants, *target)) {
      return (void)responder.reject(command_not_allowed_text(key));
    }
  }

  if (!commands::invoke_handler_shim(app, std::move(request), responder)) responder.reject(command_not_found_text(key));
}

platform::CommandSink make_command_router(const core::App& app) {
  return [app](platform::CommandRequest request, platform::Responder responder) {
    route_page_command(app, std::move(request), std::move(responder));
  };
}

}  // namespace ovix::app
