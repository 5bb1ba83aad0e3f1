#pragma once
#include <optional>
#include <string>

#include "base/result.h"

namespace ovix::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual Status show(const std::string& title, const std::optional<std::string>& body) = 0;
};

}  // namespace ovix::platform
