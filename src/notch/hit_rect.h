#pragma once
// The region of the notch page that takes the mouse, as the page reports it.
#include "core/records.h"
#include "platform/window.h"

namespace ovix::notch::rules {

// Logical pixels of the notch page, origin at the window's top-left corner. A rectangle with no
// width or no height means the page has no interactive part.
using core::HitRect;

// What is stored of a rectangle the page sends: the corner kept off negative coordinates, the
// sides kept between 0 and the largest window side (720). A NaN, which no JSON reader gives but
// arithmetic in the page may, becomes 0 rather than a rectangle every comparison fails on.
HitRect clamp_hit_rect(const HitRect& rect);

// Whether the rectangle marks an interactive area at all.
bool hit_rect_counts(const HitRect& rect);

// What of the notch window shows, given its stored hit rectangle. With a compositing manager the
// page's see-through pixels let the desktop below show, so the whole window does. Without one they
// would be drawn black: the window is cut to the part the page draws, the hit rectangle, widened
// to whole pixels and kept within the largest window; nothing shows while the page has none.
platform::VisibleRegion notch_visible_region(bool composited, const HitRect& rect);

}  // namespace ovix::notch::rules
