/*
 * Answers the update commands in a build without updates: the check returns fixed information
 * carrying the running version, and install always fails with the disabled text.
 */
#include "commands/updates.h"

namespace ovix::commands {

static_assert(!updates_enabled, "this build has no update facility");

Result<core::UpdateInfo> check_for_update(const core::App& app) {
  return core::UpdateInfo{false, app.version(), std::nullopt, std::nullopt, std::nullopt, false};
}

Status install_update(const core::App&) { return fail(updates_disabled_text); }

}  // namespace ovix::commands
