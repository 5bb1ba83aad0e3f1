/*
 * Turns an area given as fractions of a capture into a view of the capture's own pixels, finding
 * each edge's pixel on its own and refusing areas too thin to use.
 */
#include "image/crop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ovix::image {
namespace {

// NaN falls to 0: a page's area comes from JSON, which has none, but the rule stays total.
double clamp_unit(double edge) {
  if (!(edge > 0)) return 0;
  return std::min(edge, 1.0);
}

std::uint64_t pixel_edge(double fraction, std::uint32_t extent) {
  const double scaled = std::round(clamp_unit(fraction) * extent);
  if (!(scaled > 0)) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(scaled), UINT32_MAX);
}

}  // namespace

std::optional<RgbaView> crop_to_area_fraction(const platform::RgbaImage& capture, const AreaFraction& area) {
  const std::uint64_t x0 = pixel_edge(area.x, capture.width);
  const std::uint64_t x1 = pixel_edge(area.x + area.width, capture.width);
  const std::uint64_t y0 = pixel_edge(area.y, capture.height);
  const std::uint64_t y1 = pixel_edge(area.y + area.height, capture.height);
  // Each far edge comes from a sum, so the span is x1 - x0 and must be at least 2; e.g. x0 = 10
  // and x1 = 11 is one pixel and gives none.
  if (!(x1 > x0 + 1) || !(y1 > y0 + 1)) return std::nullopt;

  const std::uint64_t left = std::min<std::uint64_t>(x0, capture.width);
  const std::uint64_t top = std::min<std::uint64_t>(y0, capture.height);
  const RgbaView whole = view_of(capture);
  // The offset is in bytes: 4 per pixel across and one stride per row down. The view keeps the
  // capture's stride, so each of its rows starts one full capture row below the last.
  return RgbaView{whole.pixels + top * whole.stride + left * 4,
                  static_cast<std::uint32_t>(std::min(x1 - x0, capture.width - left)),
                  static_cast<std::uint32_t>(std::min(y1 - y0, capture.height - top)), whole.stride};
}

}  // namespace ovix::image
