#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "notch/hit_rect.h"

namespace ovix::platform {
void PrintTo(const WindowRect& r, std::ostream* out) {
  *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace ovix::platform

namespace ovix::notch::rules {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ClampCase {
  const char* name;
  HitRect sent;
  HitRect stored;
  bool counts;
};

class HitRectClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(HitRectClamp, StoresTheClampedRectangle) {
  const auto& c = GetParam();
  const HitRect stored = clamp_hit_rect(c.sent);
  EXPECT_EQ(stored, c.stored);
  EXPECT_EQ(hit_rect_counts(stored), c.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, HitRectClamp,
    ::testing::Values(
        ClampCase{"InRangeUnchanged", {200, 0, 320.5, 44}, {200, 0, 320.5, 44}, true},
        // The page may not reach outside the window: negative corner to 0, sides to 0..720.
        ClampCase{"NegativeCornerAndOversizedSides", {-5, 10, 900, -1}, {0, 10, 720, 0}, false},
        ClampCase{"ExactlyTheLargestSide", {0, 0, 720, 720}, {0, 0, 720, 720}, true},
        // Only the sides have an upper bound; a far-off corner stays and simply never matches.
        ClampCase{"FarCornerKept", {1e9, 5, 720.5, 10}, {1e9, 5, 720, 10}, true},
        ClampCase{"Infinities", {-kInf, kInf, kInf, -kInf}, {0, kInf, 720, 0}, false},
        ClampCase{"NaNsBecomeZero", {std::nan(""), std::nan(""), std::nan(""), std::nan("")}, {0, 0, 0, 0}, false},
        ClampCase{"ZeroWidthMeansNone", {10, 10, 0, 40}, {10, 10, 0, 40}, false},
        ClampCase{"TinyButReal", {0, 0, 0.25, 0.25}, {0, 0, 0.25, 0.25}, true}),
    [](const auto& row) { return std::string(row.param.name); });

struct RegionCase {
  const char* name;
  HitRect stored;
  std::vector<platform::WindowRect> shown;
  friend void PrintTo(const RegionCase& c, std::ostream* out) { *out << c.name; }
};

class NotchRegionWithoutCompositor : public ::testing::TestWithParam<RegionCase> {};

TEST_P(NotchRegionWithoutCompositor, ShowsTheHitRectangleInWholePixels) {
  const auto& c = GetParam();
  EXPECT_EQ(notch_visible_region(false, c.stored), platform::VisibleRegion(c.shown));
  // A compositor blends whatever the page leaves see-through: the window is never cut.
  EXPECT_EQ(notch_visible_region(true, c.stored), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, NotchRegionWithoutCompositor,
    ::testing::Values(RegionCase{"WholePixels", {200, 0, 320, 44}, {{200, 0, 320, 44}}},
                      // Widened outward, so the edges of a pill drawn between pixels are not cut off.
                      RegionCase{"FractionalEdgesWidened", {199.5, 0.25, 320.25, 43.5}, {{199, 0, 321, 44}}},
                      RegionCase{"NoRectangleShowsNothing", {0, 0, 0, 0}, {}},
                      RegionCase{"ZeroHeightShowsNothing", {10, 10, 300, 0}, {}},
                      // Stored corners have no upper bound: what lies past the largest window shows nothing.
                      RegionCase{"CutAtTheLargestWindow", {600, 700, 720, 720}, {{600, 700, 120, 20}}},
                      RegionCase{"FarCornerShowsNothing", {1e9, 5, 720, 10}, {}},
                      RegionCase{"InfiniteCornerShowsNothing", {0, kInf, 720, 10}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ovix::notch::rules
