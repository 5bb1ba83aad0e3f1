#pragma once
// Desktop settings and folders of the sim: flags the test sets, folders below its root.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/system.h"

namespace ovix::platform::sim {

class SimSystem final : public SystemSettings {
 public:
  explicit SimSystem(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<bool> personalize_flag(std::string_view name) override;
  std::filesystem::path data_dir() override { return root_ / "data"; }
  Result<std::filesystem::path> log_dir() override;
  void set_flag(std::string name, std::optional<bool> value);
  // From now on the log folder cannot be given, with this text.
  void fail_log_dir(std::string error) { log_dir_error_ = std::move(error); }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<bool>, std::less<>> flags_;
  std::optional<std::string> log_dir_error_;
};

}  // namespace ovix::platform::sim
