#pragma once
// Hands URLs and files to the system's own handlers. Never through a shell.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ovix::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
  // Shows the file manager on the containing folder with the item selected where it can.
  virtual Status reveal_path(const std::filesystem::path& path) = 0;
};

}  // namespace ovix::platform
