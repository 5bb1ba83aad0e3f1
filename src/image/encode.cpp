/*
 * Turns a capture into JPEG bytes at a size and quality chosen for each use, keeping the
 * workspace's buffers from one capture to the next. An image that already fits is encoded as it
 * is. Otherwise resize_and_encode_jpeg writes the shrunk rows into `resized` while the encoder
 * reads them, waiting through a callback for each group.
 */
#include "image/encode.h"

#include <string>

#include "image/sizes.h"

namespace ovix::image {

CaptureWorkspace::Sizes CaptureWorkspace::sizes() const {
  return {resample_.reserved_bytes(), resized_.capacity(), jpeg_.reserved_bytes()};
}

Result<std::vector<std::uint8_t>> CaptureWorkspace::encode_within(RgbaView image, std::uint32_t longest_side,
                                                                  int quality) {
  if (image.empty()) return fail("the image has no pixels");
  const ImageSize target = fit_longest_side(image.size(), longest_side);
  // Nothing is resized here, so the encoder reads the caller's pixels directly and the resample
  // scratch is left untouched.
  if (target == image.size()) return jpeg_.encode(image, quality);

  return resize_and_encode_jpeg(image, target, quality, resample_, resized_, jpeg_);
}

Result<std::vector<std::uint8_t>> resize_and_encode_jpeg(RgbaView image, ImageSize size, int quality,
                                                         ResampleScratch& scratch, std::vector<std::uint8_t>& resized,
                                                         JpegEncoder& encoder, std::uint32_t threads) {
  if (image.empty() || size.width == 0 || size.height == 0) return fail("the image has no pixels");
  // Packed at 4 bytes a pixel. resize keeps the vector's earlier capacity, so a size seen before
  // allocates nothing new.
  resized.resize(std::size_t{size.width} * size.height * 4);
  // Stops the resampler's threads on every way out, after the encoder has stopped reading.
  ResampledRows rows(image, size, scratch, resized, threads);
  // A lambda with no captures becomes a plain function pointer, with `rows` passed through the
  // context pointer. `rows` lives until the encode returns.
  const RowsReady ready{[](void* context, std::uint32_t wanted) noexcept {
                          return static_cast<ResampledRows*>(context)->wait_for_rows(wanted);
                        },
                        &rows};
  // The stride is width × 4, which matches the packed buffer filled above.
  return encoder.encode(RgbaView{resized.data(), size.width, size.height, std::size_t{size.width} * 4}, quality, ready);
}

Result<std::vector<std::uint8_t>> downscale_and_encode_jpeg(RgbaView image, CaptureWorkspace& workspace) {
  auto jpeg = workspace.encode_within(image, final_longest_side, final_jpeg_quality);
  // Only this reply path adds the prefix; the display copy below returns the encoder's text as it
  // is.
  if (!jpeg) return fail("Couldn't save the screenshot: " + jpeg.error());
  return jpeg;
}

Result<std::vector<std::uint8_t>> encode_display_copy(RgbaView capture, CaptureWorkspace& workspace) {
  return workspace.encode_within(capture, display_copy_longest_side, display_copy_jpeg_quality);
}

}  // namespace ovix::image
