#pragma once
// The rectangle of a capture that the user dragged out on the overlay.
#include <optional>

#include "image/image.h"
#include "core/records.h"
#include "platform/types.h"

namespace ovix::image {

// An area as fractions of the capture, measured from its top-left corner (what the overlay page
// reports: any values, including negative or beyond 1).
using core::AreaFraction;

// The region of `capture` that `area` covers, as a view into the capture's own pixels (no copy):
// edges clamped into [0, 1], scaled and rounded half away from zero. None when the area spans fewer
// than 2 pixels across or down. The view is valid while `capture` is alive and unchanged.
std::optional<RgbaView> crop_to_area_fraction(const platform::RgbaImage& capture, const AreaFraction& area);
// A crop of a temporary would dangle as soon as the statement ends.
std::optional<RgbaView> crop_to_area_fraction(platform::RgbaImage&&, const AreaFraction&) = delete;

}  // namespace ovix::image
