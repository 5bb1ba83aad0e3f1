#include "platform/clock.h"

#include <thread>

namespace ovix::platform {

Instant SystemClock::now() { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_for(Duration d) { std::this_thread::sleep_for(d); }

}  // namespace ovix::platform
