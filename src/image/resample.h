#pragma once
// Shrinking a capture with a separable triangle filter, streaming its rows: each source row is
// filtered across once, and only the few filtered rows that the filter down the columns still
// needs are kept, never a whole intermediate image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/image.h"

namespace ovix::image {

// The resampler's working memory, kept between images so that repeated captures of one size
// make no large allocation. One image at a time: a scratch is not shared between threads.
class ResampleScratch {
 public:
  // Bytes held now (capacity, not use): what the workspace costs between captures.
  std::size_t reserved_bytes() const;

 private:
  friend void resample_triangle(RgbaView, ImageSize, ResampleScratch&, std::span<std::uint8_t>, std::uint32_t);

  // One axis of the filter: for each output position, the first source position it reads and its
  // `taps` weights in 14-bit fixed point (summing to exactly 1; zero where the window is shorter).
  struct Axis {
    std::vector<std::uint32_t> first;
    std::vector<std::int16_t> weights;
    std::uint32_t taps = 0;
    std::uint32_t source = 0, target = 0;  // what the weights are for: the same sizes reuse them
  };

  Axis columns_, rows_;
  // The column weights again, laid out as the vector unit consumes them (empty without one).
  std::vector<std::int32_t> across_;
  // Per thread filtering bands of output rows: the source rows filtered across that are in reach
  // of the filter down, 4 fixed-point values a pixel, one slot per row of the window; and where
  // each of the current window's rows sits.
  struct Band {
    std::vector<std::int16_t> ring;
    std::vector<const std::int16_t*> row_of;
  };
  std::vector<Band> bands_;
};

// Writes `source` resized to `size` into `out` as tightly packed RGBA rows (`size.width * 4` bytes
// each) with alpha 255: the colour channels are filtered without regard to alpha (no blending) and
// alpha is forced opaque. When shrinking, the triangle is widened by the shrink ratio so that every
// source pixel contributes. `source` and `size` must not be empty, and `out` must hold
// `size.width * size.height * 4` bytes.
// Bands of output rows are filtered on up to `threads` threads (0: as many as a large image is
// worth, none beyond the calling one for a small image); the bytes are the same for any count.
void resample_triangle(RgbaView source, ImageSize size, ResampleScratch& scratch, std::span<std::uint8_t> out,
                       std::uint32_t threads = 0);

}  // namespace ovix::image
