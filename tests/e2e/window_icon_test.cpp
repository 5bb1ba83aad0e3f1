// The program's windows carry its own icon, read back as task switchers and panels read it: from
// the window's _NET_WM_ICON property.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace ovix::e2e {
namespace {

constexpr const char* kStartPageLoaded =
    "location.href.startsWith('ovix-app://localhost/') && document.readyState === 'complete'";

// One image as the property holds it: a cardinal per pixel, 0xAARRGGBB, not premultiplied.
struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

std::optional<Icon> read_png(const char* file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file)) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;
  Icon icon{image.width, image.height, {}};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    icon.argb.push_back(std::uint32_t{rgba[i + 3]} << 24 | std::uint32_t{rgba[i]} << 16 |
                        std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
  }
  return icon;
}

// Every image of the window's _NET_WM_ICON (width, height, then the pixels, image after image);
// none when the property is missing or cut short.
std::vector<Icon> window_icons(Session& s, const std::string& id) {
  const std::string out = s.x_client({"xprop", "-id", id, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
  const auto equals = out.find(" = ");
  if (out.rfind("_NET_WM_ICON", 0) != 0 || equals == std::string::npos) return {};
  std::vector<std::uint32_t> values;
  std::istringstream in(out.substr(equals + 3));
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
  std::vector<Icon> icons;
  for (std::size_t at = 0; at + 2 <= values.size();) {
    Icon icon{values[at], values[at + 1], {}};
    const std::size_t count = std::size_t{icon.width} * icon.height;
    if (values.size() - at - 2 < count) return {};
    icon.argb.assign(values.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     values.begin() + static_cast<std::ptrdiff_t>(at + 2 + count));
    icons.push_back(std::move(icon));
    at += 2 + count;
  }
  return icons;
}

TEST(WindowIcon, TheMainWindowCarriesTheProductMark) {
  const auto mark = read_png(OVIX_E2E_WINDOW_ICON);
  ASSERT_TRUE(mark) << OVIX_E2E_WINDOW_ICON;
  // Under a window manager, which gives a window that brings no icon a generic one of its own.
  Session::Options options;
  options.window_manager = true;
  Session session(options);
  ASSERT_TRUE(session.wait_for("main", kStartPageLoaded)) << "the start page did not load";

  // The main window: of the windows titled with the product's name alone, the one shown at start.
  const std::string found = session.x_client({"xdotool", "search", "--onlyvisible", "--name", "^Ovix$"});
  std::istringstream ids(found);
  std::vector<std::string> windows;
  for (std::string id; std::getline(ids, id);) windows.push_back(id);
  ASSERT_EQ(windows.size(), 1u) << found;

  const auto icons = window_icons(session, windows.front());
  ASSERT_FALSE(icons.empty()) << "the main window has no icon";
  std::string sizes;
  for (const auto& icon : icons) sizes += std::to_string(icon.width) + "x" + std::to_string(icon.height) + " ";
  // The product mark itself, pixel for pixel, at the size it was drawn: a generic icon, or one
  // the window system made up, has another size or other pixels.
  const auto same_size = std::find_if(icons.begin(), icons.end(), [&](const Icon& icon) {
    return icon.width == mark->width && icon.height == mark->height;
  });
  ASSERT_TRUE(same_size != icons.end()) << "no image of " << mark->width << "x" << mark->height << " among " << sizes;
  EXPECT_TRUE(same_size->argb == mark->argb) << "the main window's icon is not the product mark";
}

}  // namespace
}  // namespace ovix::e2e
