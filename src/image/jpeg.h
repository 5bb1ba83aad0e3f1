#pragma once
// JPEG encoding of RGBA pixels, alpha dropped, row by row: the encoder can start on the top of an
// image while its lower rows are still being made.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "image/image.h"

namespace ovix::image {

// How the encoder learns that rows of its image are written. `wait(context, rows)` returns once
// the first `rows` rows hold their final pixels, with how many rows from the top are final then
// (at least `rows`). It must not throw: it is called between the encoder's library calls.
struct RowsReady {
  std::uint32_t (*wait)(void* context, std::uint32_t rows) noexcept = nullptr;
  void* context = nullptr;
};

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
  // quantisation tables), 4:2:0 chroma, the fast integer DCT. Alpha is ignored, not blended. The
  // bytes come back in a buffer that starts with `jpeg_reply_capacity` bytes reserved. A failure
  // is the encoder's text.
  Result<std::vector<std::uint8_t>> encode(RgbaView image, int quality);
  // The same bytes, with the image's rows read only once `ready` has said they are written.
  Result<std::vector<std::uint8_t>> encode(RgbaView image, int quality, RowsReady ready);

  // Bytes held now by the output buffer (its worst-case size for the largest image so far).
  std::size_t reserved_bytes() const { return capacity_; }

  struct Codec;  // the codec's state, known only to the encoder's own file

 private:
  void release();

  Codec* codec_ = nullptr;
  unsigned char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace ovix::image
