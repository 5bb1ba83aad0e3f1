#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/crop.h"
#include "images.h"

namespace ovix::image {
namespace {

using testing::coordinate_image;
using testing::pixel_at;

// A crop as the pixel rectangle it covers: left, top, width, height.
struct Rect {
  std::uint32_t x, y, width, height;
};

struct CropCase {
  const char* name;
  AreaFraction area;
  std::optional<Rect> rect;
};

std::uint32_t x_of(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t y_of(const std::uint8_t* p) { return p[2] | (p[3] << 8); }

TEST(CropToAreaFraction, ViewsTheSelectedPixelsOfTheCapture) {
  const CropCase cases[] = {
      {"full", {0, 0, 1, 1}, Rect{0, 0, 1000, 500}},
      {"bottom-right quarter", {0.5, 0.5, 0.5, 0.5}, Rect{500, 250, 500, 250}},
      {"left edge below 0 is clamped", {-0.2, 0, 0.5, 1}, Rect{0, 0, 300, 500}},
      {"top edge below 0 is clamped", {0, -0.5, 1, 0.75}, Rect{0, 0, 1000, 125}},
      {"edges beyond 1 are cut", {0.8, 0.9, 0.5, 0.5}, Rect{800, 450, 200, 50}},
      {"two pixels across", {0.1, 0.1, 0.002, 0.5}, Rect{100, 50, 2, 250}},
      {"two pixels down", {0.1, 0.1, 0.5, 0.004}, Rect{100, 50, 500, 2}},
      {"one pixel across", {0.1, 0.1, 0.001, 0.5}, std::nullopt},
      {"no width", {0.1, 0.1, 0, 0.5}, std::nullopt},
      {"one pixel down", {0.1, 0.1, 0.5, 0.002}, std::nullopt},
      {"no height", {0.1, 0.1, 0.5, 0}, std::nullopt},
      {"negative width", {0.5, 0.1, -0.25, 0.5}, std::nullopt},
      {"wholly left of the capture", {-0.6, 0, 0.5, 1}, std::nullopt},
      {"wholly right of the capture", {1.1, 0, 0.5, 1}, std::nullopt},
  };
  const platform::RgbaImage capture = coordinate_image(1000, 500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto crop = crop_to_area_fraction(capture, c.area);
    if (!c.rect) {
      EXPECT_FALSE(crop.has_value());
      continue;
    }
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(crop->width, c.rect->width);
    EXPECT_EQ(crop->height, c.rect->height);
    // A view into the capture's own rows: same stride, corners at the capture's pixels.
    EXPECT_EQ(crop->stride, std::size_t{1000} * 4);
    EXPECT_GE(crop->pixels, capture.pixels.data());
    const auto* top_left = pixel_at(*crop, 0, 0);
    EXPECT_EQ(x_of(top_left), c.rect->x);
    EXPECT_EQ(y_of(top_left), c.rect->y);
    const auto* bottom_right = pixel_at(*crop, crop->width - 1, crop->height - 1);
    EXPECT_EQ(x_of(bottom_right), c.rect->x + c.rect->width - 1);
    EXPECT_EQ(y_of(bottom_right), c.rect->y + c.rect->height - 1);
  }
}

TEST(CropToAreaFraction, RoundsEdgesHalfAwayFromZero) {
  // On a 10 x 4 capture, 0.25 and 0.75 of the width are 2.5 and 7.5 pixels (exact in binary): they
  // round to 3 and 8, where rounding to even would give 2 and 8.
  const platform::RgbaImage capture = coordinate_image(10, 4);
  const auto crop = crop_to_area_fraction(capture, {0.25, 0.125, 0.5, 0.5});
  ASSERT_TRUE(crop.has_value());
  EXPECT_EQ(x_of(pixel_at(*crop, 0, 0)), 3u);
  EXPECT_EQ(crop->width, 5u);                  // round(7.5) - round(2.5) = 8 - 3
  EXPECT_EQ(y_of(pixel_at(*crop, 0, 0)), 1u);  // round(0.5) = 1
  EXPECT_EQ(crop->height, 2u);                 // round(2.5) - round(0.5) = 3 - 1
}

}  // namespace
}  // namespace ovix::image
