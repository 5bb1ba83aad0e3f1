#include "commands/updates.h"

namespace ovix::commands {

static_assert(!updates_enabled, "this build has no update facility");

Result<UpdateInfo> check_for_update(const app::App& app) {
  return UpdateInfo{false, app.version(), std::nullopt, std::nullopt, std::nullopt, false};
}

Status install_update(const app::App&) { return fail(updates_disabled_text); }

}  // namespace ovix::commands
