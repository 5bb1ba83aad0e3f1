#pragma once
// Records of the notch panel kept in the shared application state.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

namespace ovix::core {

// The payload of "notch:geometry".
struct NotchGeometry {
  std::string os;
  bool has_hardware_notch = false;
  double notch_width = 0, notch_height = 0, window_width = 0, window_height = 0;
  friend bool operator==(const NotchGeometry&, const NotchGeometry&) = default;
};

// Where the notch window was last placed, in physical pixels.
struct NotchPlacement {
  double scale_factor = 1.0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const NotchPlacement&, const NotchPlacement&) = default;
};

// The watchdog's bookkeeping of the notch page's loads and reloads.
struct NotchReloadState {
  std::optional<platform::Instant> loading_since;
  std::optional<platform::Instant> last_reload;
  std::uint32_t attempts = 0;  // saturating
  bool reload_requested = false;
};

}  // namespace ovix::core
