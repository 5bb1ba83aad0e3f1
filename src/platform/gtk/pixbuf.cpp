/*
 * Converts an RGBA image into a GDK pixbuf.
 */
#include "platform/gtk/pixbuf.h"

namespace ovix::platform::gtk {

GdkPixbuf* to_pixbuf(const RgbaImage& image) {
  // A 2×3 image needs exactly 24 bytes, four per pixel; any other size is refused.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  // The pixbuf gets its own copy of the pixels, and the lambda frees that copy when the pixbuf is
  // finalised.
  auto* copy = static_cast<guchar*>(g_memdup2(image.pixels.data(), image.pixels.size()));
  return gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4), [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

}  // namespace ovix::platform::gtk
