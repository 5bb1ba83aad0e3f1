// The tray icon as the StatusNotifierItem protocol carries it: ARGB32 in network byte order, at
// the panel sizes up to the image's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gtk/status_notifier.h"

namespace ovix::platform::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbaImage filled(std::uint32_t width, std::uint32_t height, Bytes rgba) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  return image;
}

TEST(StatusNotifierPixmap, PixelsGoAlphaFirstInNetworkOrder) {
  const RgbaImage two{2, 1, {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd}};
  EXPECT_EQ(argb32_network_order(two), (Bytes{0x44, 0x11, 0x22, 0x33, 0xdd, 0xaa, 0xbb, 0xcc}));
  // Pixels that do not fill the size give nothing rather than a misread icon.
  EXPECT_TRUE(argb32_network_order(RgbaImage{2, 2, {1, 2, 3, 4}}).empty());
}

TEST(StatusNotifierPixmap, EachPanelSizeUpToTheImagesOwnWithItsProportionsKept) {
  struct Case {
    RgbaImage image;
    std::vector<std::pair<int, int>> sizes;
  };
  const Case cases[] = {
      {filled(64, 64, {24, 23, 22, 255}), {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}},
      {filled(128, 128, {24, 23, 22, 255}), {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}},
      {filled(30, 30, {24, 23, 22, 255}), {{16, 16}, {22, 22}, {24, 24}}},
      // Smaller than every panel size: the image as it is, for the host to scale.
      {filled(8, 8, {24, 23, 22, 255}), {{8, 8}}},
      {filled(64, 32, {24, 23, 22, 255}), {{16, 8}, {22, 11}, {24, 12}, {32, 16}, {48, 24}, {64, 32}}},
      {RgbaImage{}, {}},
      {RgbaImage{4, 4, {1, 2, 3}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> sizes;
    for (const auto& p : status_notifier_pixmaps(c.image)) {
      sizes.emplace_back(p.width, p.height);
      EXPECT_EQ(p.argb.size(), static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    }
    EXPECT_EQ(sizes, c.sizes) << c.image.width << "x" << c.image.height;
  }
  // An opaque colour stays that colour at every size.
  for (const auto& p : status_notifier_pixmaps(filled(64, 64, {24, 23, 22, 255}))) {
    for (std::size_t i = 0; i < p.argb.size(); i += 4) {
      ASSERT_EQ((Bytes{p.argb[i], p.argb[i + 1], p.argb[i + 2], p.argb[i + 3]}), (Bytes{255, 24, 23, 22})) << p.width;
    }
  }
}

}  // namespace
}  // namespace ovix::platform::gtk
