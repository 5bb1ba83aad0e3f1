/*
 * Computes the reduced sizes of captured images. fit_longest_side scales in single precision to a
 * box, then hands that box to fit_within, which scales again in double precision and rounds each
 * side through round_saturated.
 */
#include "image/sizes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovix::image {
namespace {

// Rounded half away from zero, then saturated into the 32-bit unsigned range (NaN gives 0).
template <class Float>
std::uint32_t round_saturated(Float value) {
  const Float rounded = std::round(value);
  // Negative, zero and NaN results all fail this test and give 0, which both callers then raise to
  // 1.
  if (!(rounded > 0)) return 0;
  if (rounded >= static_cast<Float>(4294967296.0)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

ImageSize fit_within(ImageSize image, ImageSize box) {
  if (image.width == 0 || image.height == 0) return image;  // nothing to scale
  // Example: 4000 x 3000 into a 2000 x 2000 box takes min(0.5, 0.667) = 0.5 and gives 2000 x 1500.
  // A box side of 0 gives a ratio of 0 and so a 1 x 1 result.
  const double ratio =
      std::min(static_cast<double>(box.width) / image.width, static_cast<double>(box.height) / image.height);
  return {std::max<std::uint32_t>(1, round_saturated(image.width * ratio)),
          std::max<std::uint32_t>(1, round_saturated(image.height * ratio))};
}

ImageSize fit_longest_side(ImageSize image, std::uint32_t limit) {
  const std::uint32_t longest = std::max(image.width, image.height);
  if (longest <= limit) return image;
  const float scale = static_cast<float>(limit) / static_cast<float>(longest);
  const ImageSize box{std::max<std::uint32_t>(1, round_saturated(static_cast<float>(image.width) * scale)),
                      std::max<std::uint32_t>(1, round_saturated(static_cast<float>(image.height) * scale))};
  return fit_within(image, box);
}

}  // namespace ovix::image
