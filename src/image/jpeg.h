#pragma once
// JPEG encoding of RGBA pixels through TurboJPEG, alpha dropped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "image/image.h"

namespace ovix::image {

// A compressor and its output buffer, kept between images. One image at a time: an encoder is not
// shared between threads.
class JpegEncoder {
 public:
  JpegEncoder() = default;
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  JpegEncoder(JpegEncoder&& other) noexcept;
  JpegEncoder& operator=(JpegEncoder&& other) noexcept;
  ~JpegEncoder();

  // `image` as a baseline JPEG at `quality` (1 to 100, the common IJG scaling of the standard
  // quantisation tables), 4:2:0 chroma. Alpha is ignored, not blended. The bytes come back in a
  // buffer that starts with `jpeg_reply_capacity` bytes reserved. A failure is the encoder's text.
  Result<std::vector<std::uint8_t>> encode(RgbaView image, int quality);

  // Bytes held now by the output buffer (its worst-case size for the largest image so far).
  std::size_t reserved_bytes() const { return capacity_; }

 private:
  void release();

  void* handle_ = nullptr;
  unsigned char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace ovix::image
