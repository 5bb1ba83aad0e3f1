#pragma once
// The pointer: where it is and whether the primary button is held, asked on GDK's connection
// (main thread) or, for a thread that looks many times a second, on a connection of its own.
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/screen.h"

namespace ovix::platform::gtk {

// The pointer on the root window; none when it is on another screen or there is no X11 display.
// Main thread.
std::optional<PhysicalPosition> pointer_position();

// Whether the primary button is held, under the server's current button mapping. Main thread.
bool primary_button_held_now();

// A probe on a connection of its own to `display_name`, for the calling thread alone.
Result<std::unique_ptr<PointerProbe>> open_x11_pointer_probe(const std::string& display_name);

}  // namespace ovix::platform::gtk
