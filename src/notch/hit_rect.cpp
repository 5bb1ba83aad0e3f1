#include "notch/hit_rect.h"

#include <cmath>

#include "notch/placement.h"

namespace ovix::notch::rules {

// fmax/fmin return the other operand for a NaN, which is what keeps a NaN out of the store.
HitRect clamp_hit_rect(const HitRect& rect) {
  return HitRect{std::fmax(rect.x, 0.0), std::fmax(rect.y, 0.0),
                 std::fmin(std::fmax(rect.width, 0.0), kLargestLogicalSide),
                 std::fmin(std::fmax(rect.height, 0.0), kLargestLogicalSide)};
}

bool hit_rect_counts(const HitRect& rect) { return rect.width > 0 && rect.height > 0; }

}  // namespace ovix::notch::rules
