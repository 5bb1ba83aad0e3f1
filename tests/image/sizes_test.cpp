#include <gtest/gtest.h>

#include "image/sizes.h"

namespace ovix::image {
namespace {

struct SizeCase {
  ImageSize in, out;
};

std::string text(ImageSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

TEST(DisplayCopySize, LongestSideAtMost2560) {
  const SizeCase cases[] = {
      {{2560, 1440}, {2560, 1440}},  // at the limit: unchanged
      {{1920, 1080}, {1920, 1080}},
      {{3840, 2160}, {2560, 1440}},
      {{5120, 2880}, {2560, 1440}},
      {{3440, 1440}, {2560, 1072}},
      // The box is 2560 x 1439; fitting within it keeps the height's ratio, so the width drops to 2559.
      {{2561, 1440}, {2559, 1439}},
      {{6000, 2}, {2560, 1}},  // a side never reaches 0
      {{1440, 5120}, {720, 2560}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.in));
    EXPECT_EQ(text(display_copy_size(c.in)), text(c.out));
  }
}

TEST(FinalSize, LongestSideAtMost2000) {
  const SizeCase cases[] = {
      {{1920, 1080}, {1920, 1080}}, {{2000, 2000}, {2000, 2000}},
      {{2560, 1440}, {2000, 1125}}, {{3840, 2160}, {2000, 1125}},
      {{1440, 2560}, {1125, 2000}}, {{2001, 1080}, {1999, 1079}},  // box 2000 x 1079, then fitted: 1999 x 1079
      {{4000, 1}, {2000, 1}},       {{1, 4000}, {1, 2000}},
      {{3, 2600}, {2, 1733}},    // box 2 x 2000: fitting within it keeps the width's ratio of 2/3
      {{100000, 3}, {2000, 1}},  // 0.06 rounds to 0 and is raised to 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.in));
    EXPECT_EQ(text(final_size(c.in)), text(c.out));
  }
}

TEST(FitWithin, KeepsTheAspectRatioAndRoundsHalvesAwayFromZero) {
  const struct {
    ImageSize image, box, out;
  } cases[] = {
      {{2001, 1080}, {2000, 1079}, {1999, 1079}},
      {{400, 300}, {200, 200}, {200, 150}},
      {{300, 400}, {200, 200}, {150, 200}},
      {{5, 1}, {1, 1}, {1, 1}},       // 0.2 rounds to 0 and is raised to 1
      {{20, 5}, {10, 100}, {10, 3}},  // 2.5 rounds up to 3 (to-even rounding would give 2)
      {{20, 9}, {10, 100}, {10, 5}},  // 4.5 rounds up to 5 (to-even rounding would give 4)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.image) + " in " + text(c.box));
    EXPECT_EQ(text(fit_within(c.image, c.box)), text(c.out));
  }
}

}  // namespace
}  // namespace ovix::image
