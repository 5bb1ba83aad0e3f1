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
  if (target == image.size()) return jpeg_.encode(image, quality);

  resized_.resize(std::size_t{target.width} * target.height * 4);
  resample_triangle(image, target, resample_, resized_);
  return jpeg_.encode(RgbaView{resized_.data(), target.width, target.height, std::size_t{target.width} * 4}, quality);
}

Result<std::vector<std::uint8_t>> downscale_and_encode_jpeg(RgbaView image, CaptureWorkspace& workspace) {
  auto jpeg = workspace.encode_within(image, final_longest_side, final_jpeg_quality);
  if (!jpeg) return fail("Couldn't save the screenshot: " + jpeg.error());
  return jpeg;
}

Result<std::vector<std::uint8_t>> encode_display_copy(RgbaView capture, CaptureWorkspace& workspace) {
  return workspace.encode_within(capture, display_copy_longest_side, display_copy_jpeg_quality);
}

}  // namespace ovix::image
