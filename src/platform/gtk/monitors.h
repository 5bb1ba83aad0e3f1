#pragma once
// The monitors (XRandR) with the work area the window manager leaves on each. Main thread.
#include <vector>

#include "platform/types.h"

namespace ovix::platform::gtk {

// Every monitor, one of them primary; empty without an X11 display.
std::vector<Monitor> read_monitors();

}  // namespace ovix::platform::gtk
