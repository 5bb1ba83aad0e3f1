/*
 * Decodes PNG bytes into 8-bit RGBA pixels through libpng's simplified API, and uses that decoder
 * to turn the context's built-in window icon into an image. Any failure gives an error text or,
 * for the icon, no image at all.
 */
#include "app/icons.h"

#include <png.h>

#include <limits>

#include "base/format.h"
#include "context/app_context.h"

namespace ovix::app {

Result<platform::RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return fail(ovix::format("invalid PNG: {}", image.message));
  }
  // The format is set after the header read so libpng converts whatever the file stores into four
  // 8-bit channels. PNG_IMAGE_SIZE is then width*height*4, for example 1024 bytes for a 16x16
  // icon.
  image.format = PNG_FORMAT_RGBA;
  // Icons are small; anything huge is a broken or hostile file, not an icon.
  constexpr std::uint32_t kMaxSide = 4096;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return fail(ovix::format("unsupported PNG size {}x{}", image.width, image.height));
  }
  platform::RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 selects the packed stride of the chosen format. The message is formatted
  // before png_image_free releases the decoder.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    auto error = ovix::format("invalid PNG: {}", image.message);
    png_image_free(&image);
    return fail(std::move(error));
  }
  return out;
}

std::optional<platform::RgbaImage> default_window_icon(const AppContext* context) {
  // A null context, an empty icon or bytes that fail to decode all give no icon, and the decoder's
  // error text is dropped.
  if (!context || context->default_window_icon_png.empty()) return std::nullopt;
  auto decoded = decode_png(context->default_window_icon_png);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

}  // namespace ovix::app
