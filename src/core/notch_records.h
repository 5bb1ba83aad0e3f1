#pragma once
// Records of the notch panel kept in the shared application state.
#include <cstdint>
#include <optional>
#include <string>

#include "core/build_info.h"
#include "platform/types.h"

namespace ovix::core {

// The payload of "notch:geometry" and the reply of `notch_get_geometry`. Only the window's
// logical size varies; the rest is fixed text the page expects.
struct NotchGeometry {
  std::string os = std::string(kOsWord);
  bool has_hardware_notch = false;
  double notch_width = 0;
  double notch_height = 0;
  double window_width = 0;   // logical pixels
  double window_height = 0;  // logical pixels
  // Floats compare as numbers: a NaN never equals anything, so it always counts as a change.
  friend bool operator==(const NotchGeometry&, const NotchGeometry&) = default;
};

// What the last placement did, in physical pixels of the virtual screen: the pointer thread
// turns the cursor into page coordinates with it and notices a move to another monitor.
struct NotchPlacement {
  double scale = 1.0;                         // the scale factor of the monitor placed on
  std::int32_t x = 0, y = 0;                  // the window's top-left corner
  std::int32_t monitor_x = 0, monitor_y = 0;  // that monitor's top-left corner
  friend bool operator==(const NotchPlacement&, const NotchPlacement&) = default;
};

// The reload bookkeeping of the notch page, kept under its own lock.
struct NotchReloadState {
  platform::Instant loading_since;               // the current load's start, or the last ready report
  std::optional<platform::Instant> last_reload;  // the watchdog's last decision to reload
  std::uint32_t attempts = 0;                    // reloads navigated since the last ready report; saturates
  bool reload_requested = false;                 // the page reported that it failed
  friend bool operator==(const NotchReloadState&, const NotchReloadState&) = default;
};

}  // namespace ovix::core
