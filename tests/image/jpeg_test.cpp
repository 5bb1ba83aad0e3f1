#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/crop.h"
#include "image/encode.h"
#include "image/resample.h"
#include "images.h"

namespace ovix::image {
namespace {

using testing::coordinate_image;
using testing::copy_of;
using testing::noise_image;
using Bytes = std::vector<std::uint8_t>;

// What the markers of a JPEG file say, read up to the start of the scan.
struct JpegHeader {
  int frame_marker = 0;  // 0xC0 for baseline
  std::uint32_t width = 0, height = 0;
  int components = 0;
  std::map<int, std::array<int, 64>> tables;  // by table id, in the file's zigzag order
  int table_precision_bits = 8;
};

std::optional<JpegHeader> read_header(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  JpegHeader header;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const int marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    const auto body = jpeg.subspan(at + 4, length - 2);
    if (marker == 0xDB) {
      for (std::size_t i = 0; i < body.size();) {
        const int precision = body[i] >> 4, id = body[i] & 0x0F;
        const std::size_t entry = precision ? 2 : 1;
        if (i + 1 + 64 * entry > body.size()) return std::nullopt;
        if (precision) header.table_precision_bits = 16;
        auto& table = header.tables[id];
        for (int k = 0; k < 64; ++k) {
          const std::size_t p = i + 1 + k * entry;
          table[k] = precision ? body[p] << 8 | body[p + 1] : body[p];
        }
        i += 1 + 64 * entry;
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      header.frame_marker = marker;
      header.height = std::uint32_t{body[1]} << 8 | body[2];
      header.width = std::uint32_t{body[3]} << 8 | body[4];
      header.components = body[5];
    } else if (marker == 0xDA) {
      return header;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// The example tables of the JPEG standard (Annex K), in natural order, row by row.
constexpr std::array<int, 64> luminance = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> chrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A table scaled for `quality` as the IJG encoder does, rearranged into the zigzag order in which a
// file stores it.
std::array<int, 64> scaled_zigzag(const std::array<int, 64>& natural, int quality) {
  const int percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<int, 64> zigzag{};
  int k = 0;
  // Walk the anti-diagonals, alternating direction: up-right on even sums, down-left on odd ones.
  for (int sum = 0; sum < 15; ++sum) {
    for (int i = 0; i <= sum; ++i) {
      const int row = sum % 2 == 0 ? sum - i : i, col = sum - row;
      if (row > 7 || col > 7) continue;
      zigzag[k++] = std::clamp((natural[row * 8 + col] * percent + 50) / 100, 1, 255);
    }
  }
  return zigzag;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

Decoded decode(const Bytes& jpeg) {
  Decoded out;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &out.width, &out.height, &subsampling, &colourspace),
            0);
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0), 0)
      << tjGetErrorStr2(handle);
  tjDestroy(handle);
  return out;
}

using EncodeFn = Result<Bytes> (*)(RgbaView, CaptureWorkspace&);

struct Road {
  const char* name;
  EncodeFn encode;
  int quality;
};
constexpr Road reply_road{"reply", downscale_and_encode_jpeg, 85};
constexpr Road display_road{"display copy", encode_display_copy, 82};

Bytes encode_ok(EncodeFn encode, RgbaView image, CaptureWorkspace& workspace) {
  auto jpeg = encode(image, workspace);
  EXPECT_TRUE(jpeg.ok()) << jpeg.error();
  return jpeg.ok() ? std::move(jpeg).value() : Bytes{};
}

TEST(CaptureJpeg, QuantisationTablesAreTheStandardOnesScaledForTheQuality) {
  const platform::RgbaImage image = noise_image(64, 48, 1);
  for (const Road& road : {reply_road, display_road}) {
    SCOPED_TRACE(road.name);
    CaptureWorkspace workspace;
    const auto header = read_header(encode_ok(road.encode, view_of(image), workspace));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->frame_marker, 0xC0);  // baseline
    EXPECT_EQ(header->components, 3);       // colour only: alpha is not stored
    EXPECT_EQ(header->table_precision_bits, 8);
    ASSERT_EQ(header->tables.size(), 2u);
    EXPECT_EQ(header->tables.at(0), scaled_zigzag(luminance, road.quality));
    EXPECT_EQ(header->tables.at(1), scaled_zigzag(chrominance, road.quality));
  }
}

TEST(CaptureJpeg, ImageSizeFollowsEachRoadsLimit) {
  const struct {
    Road road;
    ImageSize in, out;
  } cases[] = {
      {reply_road, {1920, 1080}, {1920, 1080}},
      {reply_road, {2001, 1080}, {1999, 1079}},
      {reply_road, {4000, 1}, {2000, 1}},
      {reply_road, {3, 2600}, {2, 1733}},  // box 2 x 2000; fitting within it keeps 2/3
      {display_road, {2560, 1440}, {2560, 1440}},
      {display_road, {2561, 1440}, {2559, 1439}},
      {display_road, {6000, 2}, {2560, 1}},
  };
  CaptureWorkspace workspace;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.road.name) + " " + std::to_string(c.in.width) + "x" + std::to_string(c.in.height));
    const platform::RgbaImage image = noise_image(c.in.width, c.in.height, 2);
    const auto header = read_header(encode_ok(c.road.encode, view_of(image), workspace));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, c.out.width);
    EXPECT_EQ(header->height, c.out.height);
  }
}

// Quadrants of red, green, blue and a dark yellow: a channel swap or a stride fault moves a colour.
constexpr std::uint8_t quadrant_colours[4][3] = {{230, 20, 20}, {20, 200, 30}, {25, 30, 220}, {120, 110, 10}};

platform::RgbaImage quadrants(std::uint32_t width, std::uint32_t height) {
  platform::RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* c = quadrant_colours[(y >= height / 2) * 2 + (x >= width / 2)];
      image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 255});
    }
  }
  return image;
}

TEST(CaptureJpeg, ColoursComeBackInTheirChannels) {
  for (const Road& road : {reply_road, display_road}) {
    for (const ImageSize size : {ImageSize{256, 128}, ImageSize{2700, 600}}) {
      SCOPED_TRACE(std::string(road.name) + " " + std::to_string(size.width));
      const platform::RgbaImage image = quadrants(size.width, size.height);
      CaptureWorkspace workspace;
      const Decoded decoded = decode(encode_ok(road.encode, view_of(image), workspace));
      ASSERT_GT(decoded.width, 0);
      for (int q = 0; q < 4; ++q) {
        const int x = decoded.width / 4 + (q % 2) * decoded.width / 2;
        const int y = decoded.height / 4 + (q / 2) * decoded.height / 2;
        for (int ch = 0; ch < 3; ++ch) {
          EXPECT_NEAR(decoded.at(x, y)[ch], quadrant_colours[q][ch], 6) << "quadrant " << q << " channel " << ch;
        }
      }
    }
  }
}

TEST(CaptureJpeg, AlphaIsDroppedNotBlended) {
  for (const Road& road : {reply_road, display_road}) {
    for (const ImageSize size : {ImageSize{300, 200}, ImageSize{2700, 300}}) {
      SCOPED_TRACE(std::string(road.name) + " " + std::to_string(size.width));
      platform::RgbaImage opaque = noise_image(size.width, size.height, 3);
      for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
      platform::RgbaImage translucent = opaque;
      for (std::size_t i = 3; i < translucent.pixels.size(); i += 4)
        translucent.pixels[i] = static_cast<std::uint8_t>(i * 7);
      CaptureWorkspace workspace;
      EXPECT_TRUE(encode_ok(road.encode, view_of(opaque), workspace) ==
                  encode_ok(road.encode, view_of(translucent), workspace));
    }
  }
}

TEST(CaptureJpeg, ACropViewEncodesLikeACopyOfItsPixels) {
  // Over and under the reply's limit, so both the resampler and the encoder read the view's stride.
  const platform::RgbaImage capture = noise_image(3000, 400, 4);
  for (const AreaFraction area : {AreaFraction{0.1, 0.2, 0.3, 0.5}, AreaFraction{0.05, 0.1, 0.9, 0.85}}) {
    const auto crop = crop_to_area_fraction(capture, area);
    ASSERT_TRUE(crop.has_value());
    SCOPED_TRACE(std::to_string(crop->width) + "x" + std::to_string(crop->height));
    const platform::RgbaImage copy = copy_of(*crop);
    CaptureWorkspace workspace;
    EXPECT_TRUE(encode_ok(downscale_and_encode_jpeg, *crop, workspace) ==
                encode_ok(downscale_and_encode_jpeg, view_of(copy), workspace));
  }
}

TEST(CaptureJpeg, AKeptWorkspaceGivesTheBytesOfAFreshOne) {
  // Larger, smaller, then other proportions: nothing of an earlier capture may show in a later one.
  const platform::RgbaImage images[] = {noise_image(2700, 700, 5), coordinate_image(2100, 500),
                                        noise_image(600, 2650, 6), coordinate_image(640, 480)};
  CaptureWorkspace kept;
  for (const Road& road : {reply_road, display_road}) {
    for (const auto& image : images) {
      SCOPED_TRACE(std::string(road.name) + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
      CaptureWorkspace fresh;
      EXPECT_TRUE(encode_ok(road.encode, view_of(image), kept) == encode_ok(road.encode, view_of(image), fresh));
    }
  }
}

// What the one-call compressor gives for the same pixels: the bytes the row encoder must match.
Bytes one_call_encode(RgbaView image, int quality) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(handle, image.pixels, static_cast<int>(image.width), static_cast<int>(image.stride),
                                 static_cast<int>(image.height), TJPF_RGBX, &out, &size, TJSAMP_420, quality, 0);
  EXPECT_EQ(failed, 0) << tjGetErrorStr2(handle);
  Bytes bytes(out, out + (failed ? 0 : size));
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// Rows that appear only when the encoder says it waits for them: until then they are a wrong
// colour, so an encoder that reads a row before asking for it encodes that colour.
struct RowsWrittenOnDemand {
  RgbaView image;      // the pixels to hand over
  Bytes target;        // where they are copied, row by row
  std::uint32_t step;  // rows handed over beyond what was asked, so the answer may exceed the ask
  std::uint32_t written = 0;
  std::vector<std::uint32_t> asked, answered;

  RowsWrittenOnDemand(RgbaView from, std::uint32_t extra)
      : image(from), target(std::size_t{from.width} * from.height * 4, 0x5A), step(extra) {}
  RgbaView view() const { return {target.data(), image.width, image.height, std::size_t{image.width} * 4}; }
  RowsReady ready() {
    return {[](void* self, std::uint32_t rows) noexcept {
              auto& me = *static_cast<RowsWrittenOnDemand*>(self);
              me.asked.push_back(rows);
              const std::uint32_t upto = std::min(me.image.height, std::max(me.written, rows + me.step));
              for (; me.written < upto; ++me.written) {
                std::copy_n(me.image.row(me.written), std::size_t{me.image.width} * 4,
                            me.target.begin() + std::ptrdiff_t(std::size_t{me.written} * me.image.width * 4));
              }
              me.answered.push_back(me.written);
              return me.written;
            },
            this};
  }
};

TEST(JpegRows, RowEncoderGivesTheOneCallCompressorsBytes) {
  // Sizes around the 16-pixel blocks of 4:2:0, single rows and columns; a view with a wider stride.
  const platform::RgbaImage wide = noise_image(90, 40, 9);
  const RgbaView inner{view_of(wide).row(3) + 5 * 4, 61, 33, view_of(wide).stride};
  const platform::RgbaImage images[] = {noise_image(1, 1, 1),      coordinate_image(2, 3), noise_image(15, 17, 2),
                                        coordinate_image(16, 16),  noise_image(17, 1, 3),  noise_image(1, 35, 4),
                                        coordinate_image(129, 47), quadrants(250, 93)};
  std::vector<RgbaView> views;
  for (const auto& image : images) views.push_back(view_of(image));
  views.push_back(inner);
  JpegEncoder kept;
  for (const RgbaView view : views) {
    for (const int quality : {85, 82}) {
      SCOPED_TRACE(std::to_string(view.width) + "x" + std::to_string(view.height) + " quality " +
                   std::to_string(quality));
      const Bytes expected = one_call_encode(view, quality);
      auto whole = kept.encode(view, quality);
      ASSERT_TRUE(whole.ok()) << whole.error();
      EXPECT_TRUE(*whole == expected);
      // Rows handed over exactly as asked, and in runs larger than asked.
      for (const std::uint32_t extra : {0u, 5u}) {
        RowsWrittenOnDemand rows(view, extra);
        auto streamed = kept.encode(rows.view(), quality, rows.ready());
        ASSERT_TRUE(streamed.ok()) << streamed.error();
        EXPECT_TRUE(*streamed == expected) << "rows handed over " << extra << " beyond the ask";
        ASSERT_FALSE(rows.asked.empty());
        EXPECT_EQ(rows.answered.back(), view.height);
        // A row group at a time: the encoder never asks for more than the next 16 rows beyond what
        // it was given, so it starts while the rows below are still being made.
        for (std::size_t i = 0; i < rows.asked.size(); ++i) {
          const std::uint32_t given = i == 0 ? 0 : rows.answered[i - 1];
          EXPECT_LE(rows.asked[i], std::min(view.height, given + 16)) << "ask " << i;
        }
      }
    }
  }
}

TEST(JpegRows, AnEncoderErrorComesBackAsTextAndTheEncoderStillWorks) {
  // Wider than the format allows: the codec itself refuses it, part-way into its work.
  const platform::RgbaImage too_wide = noise_image(70000, 2, 5);
  const platform::RgbaImage fine = noise_image(40, 30, 6);
  JpegEncoder encoder;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto failed = encoder.encode(view_of(too_wide), 85);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Maximum supported image dimension is 65500 pixels");
    RowsWrittenOnDemand rows(view_of(too_wide), 0);
    const auto failed_rows = encoder.encode(rows.view(), 85, rows.ready());
    ASSERT_FALSE(failed_rows.ok());
    EXPECT_EQ(failed_rows.error(), failed.error());
    const auto next = encoder.encode(view_of(fine), 85);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_TRUE(*next == one_call_encode(view_of(fine), 85));
  }
  for (const int quality : {0, 101}) {
    const auto refused = encoder.encode(view_of(fine), quality);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the JPEG quality must be from 1 to 100");
  }
}

// The road in two separate steps: the whole resize on one thread, then the one-call compressor.
Bytes resize_then_encode(RgbaView image, ImageSize size, int quality) {
  ResampleScratch scratch;
  Bytes resized(std::size_t{size.width} * size.height * 4);
  resample_triangle(image, size, scratch, resized, 1);
  return one_call_encode({resized.data(), size.width, size.height, std::size_t{size.width} * 4}, quality);
}

TEST(JpegRows, EncodingBesideTheResizeGivesTheBytesOfResizeThenEncode) {
  // Many bands on a few threads; one thread, which makes every band itself between its groups;
  // more threads than rows; a single pixel; the automatic count; a tall image of many groups.
  const struct {
    ImageSize from, to;
    std::uint32_t threads;
    int quality;
  } cases[] = {
      {{3072, 400}, {2000, 260}, 4, 85}, {{613, 401}, {255, 167}, 1, 82},     {{97, 61}, {13, 7}, 50, 85},
      {{5, 3}, {1, 1}, 2, 82},           {{2001, 1080}, {1999, 1079}, 0, 85}, {{700, 2700}, {259, 1000}, 3, 82},
  };
  std::vector<platform::RgbaImage> images;
  std::vector<Bytes> expected;
  for (const auto& c : cases) {
    images.push_back(noise_image(c.from.width, c.from.height, c.from.height));
    expected.push_back(resize_then_encode(view_of(images.back()), c.to, c.quality));
  }
  // Kept across images, as a workspace keeps them: twice round, so the rows an encoder read too
  // early would always be another image's.
  ResampleScratch scratch;
  Bytes resized;
  JpegEncoder encoder;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      SCOPED_TRACE(std::to_string(c.from.width) + "x" + std::to_string(c.from.height) + " -> " +
                   std::to_string(c.to.width) + "x" + std::to_string(c.to.height) + " on " + std::to_string(c.threads) +
                   " threads, round " + std::to_string(round));
      auto jpeg = resize_and_encode_jpeg(view_of(images[i]), c.to, c.quality, scratch, resized, encoder, c.threads);
      ASSERT_TRUE(jpeg.ok()) << jpeg.error();
      EXPECT_TRUE(*jpeg == expected[i]);
    }
  }
}

TEST(JpegRows, AnEncoderErrorBesideTheResizeLeavesTheNextImageWhole) {
  // The encoder refuses the width while the resampler's threads are at work on the rows.
  const platform::RgbaImage too_wide = noise_image(70001, 40, 8);
  const platform::RgbaImage fine = noise_image(3000, 500, 9);
  ResampleScratch scratch;
  Bytes resized;
  JpegEncoder encoder;
  const auto failed = resize_and_encode_jpeg(view_of(too_wide), {70000, 39}, 85, scratch, resized, encoder, 4);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Maximum supported image dimension is 65500 pixels");
  const auto next = resize_and_encode_jpeg(view_of(fine), {2000, 333}, 85, scratch, resized, encoder, 4);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(*next == resize_then_encode(view_of(fine), {2000, 333}, 85));
}

TEST(CaptureJpeg, AnImageWithoutPixelsFails) {
  CaptureWorkspace workspace;
  for (const ImageSize size : {ImageSize{0, 0}, ImageSize{0, 5000}, ImageSize{3000, 0}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const platform::RgbaImage empty{size.width, size.height, {}};
    const auto reply = downscale_and_encode_jpeg(view_of(empty), workspace);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Couldn't save the screenshot: the image has no pixels");
    // The display copy's failure is the encoder's text alone; the overlay passes it on unchanged.
    const auto display = encode_display_copy(view_of(empty), workspace);
    ASSERT_FALSE(display.ok());
    EXPECT_EQ(display.error(), "the image has no pixels");
  }
}

}  // namespace
}  // namespace ovix::image
