/*
 * Reads the primary mouse button from a button mask, and picks monitors: the one marked primary,
 * or the one containing a point.
 */
#include "platform/screen.h"

#include <algorithm>
#include <utility>

namespace ovix::platform {

bool primary_button_held(std::uint32_t held, unsigned first_button_gives) {
  // Zero means the button is switched off, and values over 32 would shift past the mask, so both
  // read as not held; swapped buttons give 3, so bit 2 is tested.
  if (first_button_gives == 0 || first_button_gives > 32) return false;
  return (held >> (first_button_gives - 1)) & 1u;
}

std::optional<Monitor> find_primary_monitor(std::vector<Monitor> monitors) {
  // When several monitors are marked primary, the first one in the list wins.
  auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (primary == monitors.end()) return std::nullopt;
  return std::move(*primary);
}

std::optional<Monitor> Screen::monitor_from_point(PhysicalPosition p) {
  for (auto& m : monitors()) {
    // Summed in 64 bits so position plus size cannot overflow; right and bottom are exclusive, so
    // a 1920-wide monitor at x 0 holds x 0 through 1919.
    const auto right = static_cast<std::int64_t>(m.position.x) + m.size.width;
    const auto bottom = static_cast<std::int64_t>(m.position.y) + m.size.height;
    if (p.x >= m.position.x && p.x < right && p.y >= m.position.y && p.y < bottom) return m;
  }
  return std::nullopt;
}

}  // namespace ovix::platform
