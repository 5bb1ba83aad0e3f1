#pragma once
// Images that cross the platform seam as GDK pixbufs, for the tray and the window icon.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/types.h"

namespace ovix::platform::gtk {

// A new pixbuf holding a copy of the pixels (the caller unrefs it); null for an empty image or
// one whose pixels do not fill its size.
GdkPixbuf* to_pixbuf(const RgbaImage& image);

}  // namespace ovix::platform::gtk
