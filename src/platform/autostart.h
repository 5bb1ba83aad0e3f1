#pragma once
// Launch at login: a per-user start entry that runs the executable without arguments.
#include "base/result.h"

namespace ovix::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace ovix::platform
