#include "platform/screen.h"

namespace ovix::platform {

std::optional<Monitor> Screen::monitor_from_point(PhysicalPosition p) {
  for (auto& m : monitors()) {
    const auto right = static_cast<std::int64_t>(m.position.x) + m.size.width;
    const auto bottom = static_cast<std::int64_t>(m.position.y) + m.size.height;
    if (p.x >= m.position.x && p.x < right && p.y >= m.position.y && p.y < bottom) return m;
  }
  return std::nullopt;
}

}  // namespace ovix::platform
