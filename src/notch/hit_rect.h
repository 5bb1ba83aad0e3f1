#pragma once
// The region of the notch page that takes the mouse, as the page reports it.
#include "core/records.h"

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

}  // namespace ovix::notch::rules
