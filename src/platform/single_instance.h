#pragma once
// Single instance and incoming URLs of the program's scheme.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ovix::platform {

// Event on which URLs that arrive while the program runs are delivered (payload: JSON array of texts).
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// A second launch's arguments (program name first) and working folder, on the running instance's main thread.
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::filesystem::path& cwd)>;

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The URLs of the program's scheme it was started with (possibly none).
  virtual Result<std::vector<std::string>> startup_urls() = 0;
};

}  // namespace ovix::platform
