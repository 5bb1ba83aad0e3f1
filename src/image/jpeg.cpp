#include "image/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "image/sizes.h"

namespace ovix::image {

JpegEncoder::JpegEncoder(JpegEncoder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)) {}

JpegEncoder& JpegEncoder::operator=(JpegEncoder&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, nullptr);
    buffer_ = std::exchange(other.buffer_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

JpegEncoder::~JpegEncoder() { release(); }

void JpegEncoder::release() {
  if (buffer_) tjFree(buffer_);
  if (handle_) tjDestroy(handle_);
  buffer_ = nullptr;
  handle_ = nullptr;
  capacity_ = 0;
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode(RgbaView image, int quality) {
  if (image.empty()) return fail("the image has no pixels");
  if (image.width > INT_MAX || image.height > INT_MAX || image.stride > INT_MAX) {
    return fail("the image is too large to encode");
  }
  if (!handle_) {
    handle_ = tjInitCompress();
    if (!handle_) return fail(tjGetErrorStr2(nullptr));
  }
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // The worst-case size, kept for later images: the encoder then never reallocates behind our back,
  // and the untouched tail of a large buffer costs address space, not memory.
  const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
  if (needed == static_cast<unsigned long>(-1)) return fail(tjGetErrorStr2(nullptr));
  if (needed > INT_MAX) return fail("the image is too large to encode");
  if (needed > capacity_) {
    if (buffer_) tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(needed));
    capacity_ = buffer_ ? needed : 0;
    if (!buffer_) return fail("out of memory for the JPEG buffer");
  }

  unsigned char* out = buffer_;
  unsigned long out_size = capacity_;
  // RGBX: the fourth byte of every pixel is skipped, which is how alpha is dropped.
  if (tjCompress2(handle_, image.pixels, width, static_cast<int>(image.stride), height, TJPF_RGBX, &out, &out_size,
                  TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
    return fail(tjGetErrorStr2(handle_));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::max<std::size_t>(jpeg_reply_capacity, out_size));
  bytes.assign(out, out + out_size);
  return bytes;
}

}  // namespace ovix::image
