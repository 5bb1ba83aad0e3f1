#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/resample.h"
#include "images.h"

namespace ovix::image {
namespace {

using testing::copy_of;
using testing::noise_image;

platform::RgbaImage resample(RgbaView source, ImageSize size, ResampleScratch& scratch, std::uint32_t threads = 0) {
  platform::RgbaImage out{size.width, size.height,
                          std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
  resample_triangle(source, size, scratch, out.pixels, threads);
  return out;
}

std::string text(ImageSize from, ImageSize to) {
  return std::to_string(from.width) + "x" + std::to_string(from.height) + " -> " + std::to_string(to.width) + "x" +
         std::to_string(to.height);
}

TEST(TriangleResampler, FlatColourStaysExactAndComesOutOpaque) {
  const struct {
    ImageSize from, to;
  } cases[] = {
      {{97, 61}, {13, 7}},   {{300, 200}, {299, 199}},     {{6000, 2}, {2560, 1}},
      {{3, 1000}, {1, 333}}, {{2561, 1440}, {2559, 1439}}, {{64, 64}, {64, 64}},
  };
  ResampleScratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.from, c.to));
    platform::RgbaImage source{c.from.width, c.from.height, {}};
    // Alpha varies and is even fully transparent: it must neither tint the colour nor come out.
    for (std::size_t i = 0; i < std::size_t{c.from.width} * c.from.height; ++i) {
      source.pixels.insert(source.pixels.end(), {200, 17, 255, static_cast<std::uint8_t>(i * 37)});
    }
    const auto out = resample(view_of(source), c.to, scratch);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      const std::uint8_t* p = &out.pixels[i];
      wrong += !(p[0] == 200 && p[1] == 17 && p[2] == 255 && p[3] == 255);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// A ramp along one axis: R rises by `slope` a source pixel, G falls by it, B is constant. Filtered
// with symmetric weights, each output pixel takes the ramp's value at its own centre mapped into
// the source, wherever its window lies wholly inside the source.
struct RampCase {
  bool across;  // along x, or else along y
  std::uint32_t from, to;
  double slope;
  double tolerance;  // exact (rounding only) when the ratio is whole
};

TEST(TriangleResampler, ReproducesALinearRampAtSampleCentres) {
  const RampCase cases[] = {
      {true, 128, 64, 2, 0.5},  {false, 128, 64, 2, 0.5},   // 2:1
      {true, 255, 85, 1, 0.5},  {false, 255, 85, 1, 0.5},   // 3:1
      {true, 250, 50, 1, 0.5},  {false, 250, 50, 1, 0.5},   // 5:1
      {true, 256, 200, 1, 1.0}, {false, 256, 200, 1, 1.0},  // 1.28:1, the road from 2560 to 2000
      {true, 255, 127, 1, 1.0}, {false, 255, 127, 1, 1.0},
  };
  ResampleScratch scratch;
  for (const auto& c : cases) {
    const std::uint32_t other = 5;
    const ImageSize from = c.across ? ImageSize{c.from, other} : ImageSize{other, c.from};
    const ImageSize to = c.across ? ImageSize{c.to, other} : ImageSize{other, c.to};
    SCOPED_TRACE(text(from, to));
    platform::RgbaImage source{from.width, from.height, {}};
    for (std::uint32_t y = 0; y < from.height; ++y) {
      for (std::uint32_t x = 0; x < from.width; ++x) {
        const auto v = static_cast<std::uint8_t>(std::lround((c.across ? x : y) * c.slope));
        source.pixels.insert(source.pixels.end(), {v, static_cast<std::uint8_t>(255 - v), 90, 255});
      }
    }
    const auto out = resample(view_of(source), to, scratch);

    const double ratio = static_cast<double>(c.from) / c.to;
    std::size_t checked = 0;
    for (std::uint32_t i = 0; i < c.to; ++i) {
      const double centre = (i + 0.5) * ratio;  // in source coordinates, pixel j spanning [j, j + 1)
      if (centre - ratio < 0 || centre + ratio > c.from) continue;  // window clipped by an edge
      const double expected = (centre - 0.5) * c.slope;
      for (std::uint32_t j = 0; j < other; ++j) {
        const std::uint32_t x = c.across ? i : j, y = c.across ? j : i;
        const std::uint8_t* p = &out.pixels[(std::size_t{y} * to.width + x) * 4];
        ASSERT_NEAR(p[0], expected, c.tolerance) << "at " << x << "," << y;
        ASSERT_NEAR(p[1], 255 - expected, c.tolerance) << "at " << x << "," << y;
        ASSERT_EQ(p[2], 90);
      }
      ++checked;
    }
    EXPECT_GT(checked, c.to / 2);
  }
}

// The same filter written directly: every output pixel as one double-precision sum over its
// two-dimensional window, with no rows kept between outputs.
platform::RgbaImage direct_triangle(RgbaView source, ImageSize size) {
  // Per output position: the index of its first non-zero weight, then the weights from there.
  using Taps = std::pair<std::uint32_t, std::vector<double>>;
  auto axis = [](std::uint32_t from, std::uint32_t to) {
    const double ratio = static_cast<double>(from) / to, scale = std::max(1.0, ratio);
    std::vector<Taps> taps(to);
    for (std::uint32_t i = 0; i < to; ++i) {
      const double centre = (i + 0.5) * ratio;
      std::vector<double> w(from);
      double sum = 0;
      for (std::uint32_t j = 0; j < from; ++j) sum += w[j] = std::max(0.0, 1 - std::abs(j + 0.5 - centre) / scale);
      const auto first = std::find_if(w.begin(), w.end(), [](double v) { return v > 0; });
      const auto last = std::find_if(w.rbegin(), w.rend(), [](double v) { return v > 0; }).base();
      taps[i] = {static_cast<std::uint32_t>(first - w.begin()), {first, last}};
      for (double& v : taps[i].second) v /= sum;
    }
    return taps;
  };
  const auto across = axis(source.width, size.width), down = axis(source.height, size.height);
  platform::RgbaImage out{size.width, size.height, {}};
  for (const auto& [top, wy] : down) {
    for (const auto& [left, wx] : across) {
      double sum[3] = {0, 0, 0};
      for (std::size_t dy = 0; dy < wy.size(); ++dy) {
        for (std::size_t dx = 0; dx < wx.size(); ++dx) {
          const std::uint8_t* p = source.row(static_cast<std::uint32_t>(top + dy)) + (left + dx) * 4;
          for (int ch = 0; ch < 3; ++ch) sum[ch] += wx[dx] * wy[dy] * p[ch];
        }
      }
      for (double v : sum) out.pixels.push_back(static_cast<std::uint8_t>(std::lround(v)));
      out.pixels.push_back(255);
    }
  }
  return out;
}

TEST(TriangleResampler, StreamingRowsGiveTheDirectFiltersPixels) {
  // Noise, read through a crop view whose rows are further apart than its width, so a fault in the
  // ring of kept rows, in a row's start or in the stride shows up somewhere.
  const platform::RgbaImage capture = noise_image(640, 420, 7);
  const auto inner = [&](std::uint32_t width, std::uint32_t height) {
    const RgbaView whole = view_of(capture);
    return RgbaView{whole.row(11) + 13 * 4, width, height, whole.stride};
  };
  const struct {
    ImageSize from, to;
  } cases[] = {
      {{97, 61}, {13, 7}}, {{300, 200}, {299, 199}}, {{500, 333}, {200, 133}}, {{600, 2}, {256, 1}},
      {{2, 400}, {1, 3}},  {{64, 64}, {64, 64}},     {{613, 401}, {31, 401}},
  };
  ResampleScratch scratch;  // one scratch for all: leftovers of a larger image must not leak in
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.from, c.to));
    const RgbaView source = inner(c.from.width, c.from.height);
    const auto streamed = resample(source, c.to, scratch);
    const auto direct = direct_triangle(source, c.to);
    std::size_t off_by_more_than_one = 0;
    for (std::size_t i = 0; i < direct.pixels.size(); ++i) {
      off_by_more_than_one += std::abs(streamed.pixels[i] - direct.pixels[i]) > 1;
    }
    EXPECT_EQ(off_by_more_than_one, 0u);
    if (c.from == c.to) {
      // One to one, the filter is the identity: the colour bytes come through unchanged.
      auto copy = copy_of(source);
      for (std::size_t i = 3; i < copy.pixels.size(); i += 4) copy.pixels[i] = 255;
      EXPECT_TRUE(streamed.pixels == copy.pixels);
    }
  }
}

TEST(TriangleResampler, RowsSplitAcrossThreadsGiveTheSameBytes) {
  // Whole images, so that a window read past a row's or the image's end is a read out of bounds;
  // widths that no vector step divides, a one-pixel-wide result, and more threads than rows.
  const struct {
    ImageSize from, to;
    std::uint32_t threads;
  } cases[] = {
      {{613, 401}, {255, 167}, 3}, {{3072, 40}, {2000, 26}, 4}, {{5, 300}, {3, 200}, 2},   {{301, 997}, {1, 331}, 3},
      {{97, 61}, {13, 7}, 7},      {{97, 61}, {13, 7}, 50},     {{640, 21}, {640, 21}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.from, c.to) + " on " + std::to_string(c.threads) + " threads");
    const platform::RgbaImage source = noise_image(c.from.width, c.from.height, c.from.width);
    ResampleScratch one_scratch, split_scratch;
    const auto one = resample(view_of(source), c.to, one_scratch, 1);
    // Twice on one scratch: the second run reuses every band's rows.
    for (int run = 0; run < 2; ++run) {
      const auto split = resample(view_of(source), c.to, split_scratch, c.threads);
      EXPECT_TRUE(split.pixels == one.pixels);
    }
  }
}

}  // namespace
}  // namespace ovix::image
