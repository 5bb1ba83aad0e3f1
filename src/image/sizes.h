#pragma once
// How large the images that leave a capture are: the overlay's display copy and the reply image.
#include <cstdint>

#include "image/image.h"

namespace ovix::image {

// The longest side of the frozen image the overlay page shows while the user selects.
inline constexpr std::uint32_t display_copy_longest_side = 2560;
// The longest side of the image a screenshot replies.
inline constexpr std::uint32_t final_longest_side = 2000;
inline constexpr int display_copy_jpeg_quality = 82;
inline constexpr int final_jpeg_quality = 85;
// What a reply's byte buffer starts with, so a typical screenshot never grows it.
inline constexpr std::size_t jpeg_reply_capacity = 512 * 1024;

// The largest size that fits within `box` keeping the aspect ratio of `image`; each side at least 1.
// The ratio is the smaller of the two side ratios, in double precision, and each side is rounded
// half away from zero.
ImageSize fit_within(ImageSize image, ImageSize box);

// `image` unchanged when its longest side is at most `limit`; otherwise the box of the longest side
// brought to `limit` (scale and box in single precision, rounded half away from zero, saturated,
// at least 1), then the image fitted within that box. The second step can leave the longest side
// one short of the limit: 2001 x 1080 gives the box 2000 x 1079 and the image 1999 x 1079.
ImageSize fit_longest_side(ImageSize image, std::uint32_t limit);

inline ImageSize display_copy_size(ImageSize capture) { return fit_longest_side(capture, display_copy_longest_side); }
inline ImageSize final_size(ImageSize image) { return fit_longest_side(image, final_longest_side); }

}  // namespace ovix::image
