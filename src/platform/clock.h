#pragma once
// Time that code waits on. Tests swap in a clock they move by hand.
#include <stop_token>

#include "platform/types.h"

namespace ovix::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration d) = 0;
  // Sleeps like sleep_for but wakes as soon as `stop` is requested; false when it was.
  virtual bool sleep_unless_stopped(Duration d, std::stop_token stop) = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration d) override;
  bool sleep_unless_stopped(Duration d, std::stop_token stop) override;
};

}  // namespace ovix::platform
