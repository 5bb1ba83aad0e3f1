/*
 * Gives theme answers from a map the test fills, where an unset scope and one set to nullopt both
 * read as unknown, and log folders under root/"logs" unless `fail_log_dir` was called.
 */
#include "platform/sim/system.h"

namespace ovix::platform::sim {

std::optional<bool> SimSystem::uses_light_theme(ThemeScope scope) {
  auto it = light_themes_.find(scope);
  return it == light_themes_.end() ? std::nullopt : it->second;
}

Result<std::filesystem::path> SimSystem::log_dir() {
  if (log_dir_error_) return fail(*log_dir_error_);
  return root_ / "logs";
}

void SimSystem::set_light_theme(ThemeScope scope, std::optional<bool> light) { light_themes_[scope] = light; }

}  // namespace ovix::platform::sim
