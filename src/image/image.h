#pragma once
// Read-only views of RGBA pixels: a whole capture or a rectangle inside it, without a copy.
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace ovix::image {

struct ImageSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// 8-bit RGBA pixels, 4 bytes a pixel; rows `stride` bytes apart, so a view can be a rectangle of a
// larger image. The pixels belong to someone else and must outlive the view.
struct RgbaView {
  const std::uint8_t* pixels = nullptr;  // the top-left pixel of the view
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;

  ImageSize size() const { return {width, height}; }
  bool empty() const { return width == 0 || height == 0; }
  const std::uint8_t* row(std::uint32_t y) const { return pixels + y * stride; }
};

inline RgbaView view_of(const platform::RgbaImage& image) {
  return {image.pixels.data(), image.width, image.height, std::size_t{image.width} * 4};
}
// A view of a temporary would dangle as soon as the statement ends.
RgbaView view_of(platform::RgbaImage&&) = delete;

}  // namespace ovix::image
