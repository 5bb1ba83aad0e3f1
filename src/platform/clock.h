#pragma once
// Time that code waits on. Tests swap in a clock they move by hand.
#include "platform/types.h"

namespace ovix::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration d) = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration d) override;
};

}  // namespace ovix::platform
