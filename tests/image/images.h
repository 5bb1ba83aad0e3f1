#pragma once
// Small images for the image tests.
#include <cstdint>
#include <random>

#include "image/image.h"
#include "platform/types.h"

namespace ovix::image::testing {

// Every pixel names its own position: R, G = x (low, high byte), B, A = y (low, high byte), so a
// crop or a stride fault shows in the bytes it lands on.
inline platform::RgbaImage coordinate_image(std::uint32_t width, std::uint32_t height) {
  platform::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(x >> 8);
      p[2] = static_cast<std::uint8_t>(y);
      p[3] = static_cast<std::uint8_t>(y >> 8);
    }
  }
  return image;
}

inline platform::RgbaImage noise_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  platform::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::mt19937 random(seed);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

// `view`'s pixels copied into a tightly packed image of their own.
inline platform::RgbaImage copy_of(RgbaView view) {
  platform::RgbaImage image{view.width, view.height, {}};
  for (std::uint32_t y = 0; y < view.height; ++y) {
    image.pixels.insert(image.pixels.end(), view.row(y), view.row(y) + std::size_t{view.width} * 4);
  }
  return image;
}

inline const std::uint8_t* pixel_at(RgbaView view, std::uint32_t x, std::uint32_t y) {
  return view.row(y) + std::size_t{x} * 4;
}

}  // namespace ovix::image::testing
