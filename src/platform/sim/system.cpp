#include "platform/sim/system.h"


namespace ovix::platform::sim {

std::optional<bool> SimSystem::personalize_flag(std::string_view name) {
  auto it = flags_.find(name);
  return it == flags_.end() ? std::nullopt : it->second;
}

Result<std::filesystem::path> SimSystem::log_dir() {
  if (log_dir_error_) return fail(*log_dir_error_);
  return root_ / "logs";
}

void SimSystem::set_flag(std::string name, std::optional<bool> value) { flags_[std::move(name)] = value; }

}  // namespace ovix::platform::sim
