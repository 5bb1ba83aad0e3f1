#include "notch/hit_rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "notch/placement.h"

namespace ovix::notch::rules {

// fmax/fmin return the other operand for a NaN, which is what keeps a NaN out of the store.
HitRect clamp_hit_rect(const HitRect& rect) {
  return HitRect{std::fmax(rect.x, 0.0), std::fmax(rect.y, 0.0),
                 std::fmin(std::fmax(rect.width, 0.0), kLargestLogicalSide),
                 std::fmin(std::fmax(rect.height, 0.0), kLargestLogicalSide)};
}

bool hit_rect_counts(const HitRect& rect) { return rect.width > 0 && rect.height > 0; }

platform::VisibleRegion notch_visible_region(bool composited, const HitRect& rect) {
  if (composited) return std::nullopt;
  std::vector<platform::WindowRect> shown;
  if (!hit_rect_counts(rect)) return shown;
  // Outward, so that a pill drawn on fractional pixels keeps its edges; clamped before the casts,
  // so a corner far off the window cannot overflow them.
  const auto edge = [](double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, kLargestLogicalSide)); };
  const std::int32_t left = edge(std::floor(rect.x)), top = edge(std::floor(rect.y));
  const std::int32_t right = edge(std::ceil(rect.x + rect.width)), bottom = edge(std::ceil(rect.y + rect.height));
  if (right > left && bottom > top) shown.push_back({left, top, right - left, bottom - top});
  return shown;
}

}  // namespace ovix::notch::rules
