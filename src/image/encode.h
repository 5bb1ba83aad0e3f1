#pragma once
// The two JPEG images a capture produces: the reply (at most 2000 px, quality 85) and the
// overlay's display copy (at most 2560 px, quality 82).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "image/image.h"
#include "image/jpeg.h"
#include "image/resample.h"

namespace ovix::image {

// What one capture needs beyond its own pixels: the resampler's rows, the shrunk image and the
// encoder's output buffer. Kept by the caller across captures so that a capture of a size seen
// before allocates only its reply. One capture at a time: a workspace is not shared between
// threads.
class CaptureWorkspace {
 public:
  struct Sizes {
    std::size_t resample = 0;  // filter weights and the ring of filtered rows
    std::size_t resized = 0;   // the shrunk image
    std::size_t encoder = 0;   // the encoder's output buffer
    std::size_t total() const { return resample + resized + encoder; }
  };
  // Bytes held now, each buffer at its capacity.
  Sizes sizes() const;

 private:
  friend Result<std::vector<std::uint8_t>> downscale_and_encode_jpeg(RgbaView, CaptureWorkspace&);
  friend Result<std::vector<std::uint8_t>> encode_display_copy(RgbaView, CaptureWorkspace&);

  // `image` fitted within `longest_side` and encoded at `quality`; a failure is the encoder's text.
  Result<std::vector<std::uint8_t>> encode_within(RgbaView image, std::uint32_t longest_side, int quality);

  ResampleScratch resample_;
  std::vector<std::uint8_t> resized_;
  JpegEncoder jpeg_;
};

// `image` resized to `size` (into `resized`, grown as needed) and encoded at `quality`, the
// encoder taking each group of rows as soon as the resampler has written it, so that the resize
// runs beside the encode; `threads` as for `resample_triangle`. The bytes are those of the resize
// followed by the encode. A failure is the encoder's text.
Result<std::vector<std::uint8_t>> resize_and_encode_jpeg(RgbaView image, ImageSize size, int quality,
                                                         ResampleScratch& scratch, std::vector<std::uint8_t>& resized,
                                                         JpegEncoder& encoder, std::uint32_t threads = 0);

// `image` shrunk to `final_size` when its longest side is over 2000 px (triangle filter), alpha
// dropped, as JPEG quality 85. A failure reads "Couldn't save the screenshot: {}".
Result<std::vector<std::uint8_t>> downscale_and_encode_jpeg(RgbaView image, CaptureWorkspace& workspace);

// The overlay's frozen image: `capture` shrunk to `display_copy_size` when its longest side is over
// 2560 px, alpha dropped, as JPEG quality 82. A failure is the encoder's text alone.
Result<std::vector<std::uint8_t>> encode_display_copy(RgbaView capture, CaptureWorkspace& workspace);

}  // namespace ovix::image
