#pragma once
// Desktop settings and folders of the sim: themes the test sets, folders below its root.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/system.h"

namespace ovix::platform::sim {

class SimSystem final : public SystemSettings {
 public:
  explicit SimSystem(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<bool> uses_light_theme(ThemeScope scope) override;
  std::filesystem::path data_dir() override { return root_ / "data"; }
  Result<std::filesystem::path> log_dir() override;
  void set_light_theme(ThemeScope scope, std::optional<bool> light);
  // From now on the log folder cannot be given, with this text.
  void fail_log_dir(std::string error) { log_dir_error_ = std::move(error); }

 private:
  std::filesystem::path root_;
  std::map<ThemeScope, std::optional<bool>> light_themes_;
  std::optional<std::string> log_dir_error_;
};

}  // namespace ovix::platform::sim
