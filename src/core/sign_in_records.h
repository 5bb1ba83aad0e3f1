#pragma once
// A desktop sign-in that was started and waits for the browser to come back.
#include <string>

#include "platform/types.h"

namespace ovix::core {

struct PendingDesktopAuth {
  std::string verifier;
  std::string state;
  platform::Instant started;
};

}  // namespace ovix::core
