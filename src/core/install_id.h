#pragma once
// A random identifier of this installation (a version-4 UUID) kept in "install-id" in the data folder.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.h"

namespace ovix::core {

inline constexpr const char* kInstallIdFile = "install-id";

// True for 36 characters of the form xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx in lower-case hex.
bool is_valid_install_id(std::string_view text);

// Reads the id from the folder's file (trimmed, lower-cased) or makes and writes a new one; none
// when no id could be read or kept.
std::optional<std::string> load_or_create_install_id(const std::optional<std::filesystem::path>& data_dir,
                                                     platform::RandomSource& random);

// The id of this process: determined by the first caller, the same for every later one.
class InstallIdCell {
 public:
  std::optional<std::string> get_or_init(const std::optional<std::filesystem::path>& data_dir,
                                         platform::RandomSource& random);

 private:
  std::once_flag once_;
  std::optional<std::string> value_;
};

}  // namespace ovix::core
