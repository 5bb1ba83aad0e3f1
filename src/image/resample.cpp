#include "image/resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovix::image {
namespace {

// Fixed point throughout, so that the pairwise 16-bit multiply-add of the SIMD unit does the
// filtering: weights are 14-bit fractions that sum to exactly 1 << 14 (a flat colour stays exact),
// and a filtered row keeps 7 bits below the integer (32640 at most, inside 16 bits).
constexpr int weight_bits = 14;
constexpr int row_bits = 7;
constexpr int across_shift = weight_bits - row_bits;
constexpr int down_shift = weight_bits + row_bits;

// Every output position reads the same number of source positions (`taps`, the widest window of
// the axis): a window shorter than that, at an edge, is padded with zero weights and moved inside
// the source. One loop length for the whole axis keeps the inner loops free of data-dependent
// branches.
template <class Axis>
void build_axis(Axis& axis, std::uint32_t source, std::uint32_t target) {
  const double ratio = static_cast<double>(source) / target;
  // Shrinking widens the triangle by the ratio, so it spans every source pixel between two samples.
  const double filter_scale = std::max(1.0, ratio);
  const double support = filter_scale;
  const auto reach = static_cast<std::uint32_t>(std::ceil(2 * support)) + 2;  // no window is wider

  // First pass: each output's non-zero weights, kept `reach` apart.
  axis.first.resize(target);
  axis.weights.assign(std::size_t{target} * reach, 0);
  std::vector<std::uint32_t> counts(target);
  std::vector<double> w(reach);
  std::uint32_t taps = 1;
  for (std::uint32_t i = 0; i < target; ++i) {
    // Pixel j covers [j, j + 1): its centre is j + 0.5.
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(source, std::ceil(centre + support)));
    std::int64_t first = -1, last = -1;
    double sum = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      double& weight = w[static_cast<std::size_t>(j - lo)];
      weight = std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / filter_scale));
      if (weight > 0) {
        if (first < 0) first = j;
        last = j;
        sum += weight;
      }
    }
    // The nearest source pixel lies within half a pixel of the centre, so some weight is positive.
    assert(first >= 0 && sum > 0);
    axis.first[i] = static_cast<std::uint32_t>(first);
    counts[i] = static_cast<std::uint32_t>(last - first + 1);
    taps = std::max(taps, counts[i]);

    std::int16_t* out = axis.weights.data() + std::size_t{i} * reach;
    int total = 0, largest = 0;
    for (std::uint32_t k = 0; k < counts[i]; ++k) {
      const double exact = w[static_cast<std::size_t>(first - lo + k)] / sum * (1 << weight_bits);
      out[k] = static_cast<std::int16_t>(std::lround(exact));
      total += out[k];
      if (out[k] > out[largest]) largest = static_cast<int>(k);
    }
    // Rounding each weight can leave the sum a little off 1: the largest weight takes the rest.
    out[largest] = static_cast<std::int16_t>(out[largest] + ((1 << weight_bits) - total));
  }

  // Second pass: windows of `taps`, moved left where they would run past the source's end.
  axis.taps = taps;
  std::vector<std::int16_t> padded(taps);
  for (std::uint32_t i = 0; i < target; ++i) {
    const std::uint32_t start = std::min(axis.first[i], source - taps);
    std::fill(padded.begin(), padded.end(), 0);
    std::copy_n(axis.weights.data() + std::size_t{i} * reach, counts[i], padded.begin() + (axis.first[i] - start));
    std::copy(padded.begin(), padded.end(), axis.weights.data() + std::size_t{i} * taps);
    axis.first[i] = start;
  }
  axis.weights.resize(std::size_t{target} * taps);
}

#if defined(__SSE2__)

// Two 16-bit weights side by side in every 32-bit lane, as the multiply-add pairs them.
__m128i weight_pair(std::int16_t a, std::int16_t b) {
  return _mm_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a) |
                                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16)));
}

// Filters one source pixel window across: the weighted sum of `taps` RGBA pixels from `s`, per
// channel, in 32 bits. Inlined so that a window length known at compile time unrolls its loop.
[[gnu::always_inline]] inline __m128i window_across(const std::uint8_t* s, const std::int16_t* w, std::uint32_t taps) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  std::uint32_t k = 0;
  for (; k + 2 <= taps; k += 2) {
    // Two pixels as 16-bit channels, then interleaved: r0 r1 g0 g1 b0 b1 a0 a1.
    const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k * 4)), zero);
    const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, weight_pair(w[k], w[k + 1])));
  }
  if (k < taps) {
    std::int32_t bytes;
    std::memcpy(&bytes, s + k * 4, 4);
    const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(one, weight_pair(w[k], 0)));
  }
  return sum;
}

// The filter across one source row, into 16-bit channels with `row_bits` of fraction.
template <std::uint32_t Taps>
void filter_across_fixed(const std::uint8_t* source, const std::uint32_t* first, const std::int16_t* weights,
                         std::uint32_t taps, std::uint32_t targets, std::int16_t* out) {
  const std::uint32_t n = Taps ? Taps : taps;  // a constant length unrolls the window loop
  const __m128i half = _mm_set1_epi32(1 << (across_shift - 1));
  std::uint32_t i = 0;
  for (; i + 2 <= targets; i += 2) {
    const __m128i a = window_across(source + std::size_t{first[i]} * 4, weights + std::size_t{i} * n, n);
    const __m128i b = window_across(source + std::size_t{first[i + 1]} * 4, weights + std::size_t{i + 1} * n, n);
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), across_shift),
                                           _mm_srai_epi32(_mm_add_epi32(b, half), across_shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{i} * 4), packed);
  }
  if (i < targets) {
    const __m128i a = window_across(source + std::size_t{first[i]} * 4, weights + std::size_t{i} * n, n);
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), across_shift), half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t{i} * 4), packed);
  }
}

void filter_across(const std::uint8_t* source, const std::uint32_t* first, const std::int16_t* weights,
                   std::uint32_t taps, std::uint32_t targets, std::int16_t* out) {
  switch (taps) {
    case 1: return filter_across_fixed<1>(source, first, weights, taps, targets, out);
    case 2: return filter_across_fixed<2>(source, first, weights, taps, targets, out);
    case 3: return filter_across_fixed<3>(source, first, weights, taps, targets, out);
    case 4: return filter_across_fixed<4>(source, first, weights, taps, targets, out);
    case 5: return filter_across_fixed<5>(source, first, weights, taps, targets, out);
    case 6: return filter_across_fixed<6>(source, first, weights, taps, targets, out);
    case 7: return filter_across_fixed<7>(source, first, weights, taps, targets, out);
    case 8: return filter_across_fixed<8>(source, first, weights, taps, targets, out);
    default: return filter_across_fixed<0>(source, first, weights, taps, targets, out);
  }
}

// The filter down the columns for one output row (`width` pixels, 4 channels each, from the
// filtered rows `rows`), written as bytes with alpha 255.
template <std::uint32_t Taps>
void filter_down_fixed(const std::int16_t* const* rows, const std::int16_t* w, std::uint32_t window,
                       std::uint32_t width, std::uint8_t* out) {
  const std::uint32_t taps = Taps ? Taps : window;  // a constant length unrolls the window loop
  const __m128i half = _mm_set1_epi32(1 << (down_shift - 1));
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const std::size_t values = std::size_t{width} * 4;
  std::size_t at = 0;
  // Eight 16-bit values (two pixels) of two rows, interleaved, meet a pair of row weights.
  auto accumulate = [&](std::size_t from, __m128i& low, __m128i& high) {
    std::uint32_t k = 0;
    for (; k + 2 <= taps; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + from));
      const __m128i pair = weight_pair(w[k], w[k + 1]);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
    }
    if (k < taps) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + from));
      const __m128i pair = weight_pair(w[k], 0);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, a), pair));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, a), pair));
    }
  };
  for (; at + 16 <= values; at += 16) {  // four pixels a step
    __m128i s0 = half, s1 = half, s2 = half, s3 = half;
    accumulate(at, s0, s1);
    accumulate(at + 8, s2, s3);
    const __m128i low = _mm_packs_epi32(_mm_srai_epi32(s0, down_shift), _mm_srai_epi32(s1, down_shift));
    const __m128i high = _mm_packs_epi32(_mm_srai_epi32(s2, down_shift), _mm_srai_epi32(s3, down_shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
  }
  for (; at < values; ++at) {
    std::int32_t sum = 1 << (down_shift - 1);
    for (std::uint32_t k = 0; k < taps; ++k) sum += rows[k][at] * w[k];
    out[at] = at % 4 == 3 ? 255 : static_cast<std::uint8_t>(std::clamp(sum >> down_shift, 0, 255));
  }
}

void filter_down(const std::int16_t* const* rows, const std::int16_t* w, std::uint32_t taps, std::uint32_t width,
                 std::uint8_t* out) {
  switch (taps) {
    case 1: return filter_down_fixed<1>(rows, w, taps, width, out);
    case 2: return filter_down_fixed<2>(rows, w, taps, width, out);
    case 3: return filter_down_fixed<3>(rows, w, taps, width, out);
    case 4: return filter_down_fixed<4>(rows, w, taps, width, out);
    case 5: return filter_down_fixed<5>(rows, w, taps, width, out);
    case 6: return filter_down_fixed<6>(rows, w, taps, width, out);
    case 7: return filter_down_fixed<7>(rows, w, taps, width, out);
    case 8: return filter_down_fixed<8>(rows, w, taps, width, out);
    default: return filter_down_fixed<0>(rows, w, taps, width, out);
  }
}

#else

// The same arithmetic one value at a time, for machines without SSE2.
void filter_across(const std::uint8_t* source, const std::uint32_t* first, const std::int16_t* weights,
                   std::uint32_t taps, std::uint32_t targets, std::int16_t* out) {
  for (std::uint32_t i = 0; i < targets; ++i) {
    const std::uint8_t* s = source + std::size_t{first[i]} * 4;
    const std::int16_t* w = weights + std::size_t{i} * taps;
    for (int c = 0; c < 4; ++c) {
      std::int32_t sum = 1 << (across_shift - 1);
      for (std::uint32_t k = 0; k < taps; ++k) sum += s[k * 4 + c] * w[k];
      out[std::size_t{i} * 4 + c] = static_cast<std::int16_t>(sum >> across_shift);
    }
  }
}

void filter_down(const std::int16_t* const* rows, const std::int16_t* w, std::uint32_t taps, std::uint32_t width,
                 std::uint8_t* out) {
  for (std::size_t at = 0; at < std::size_t{width} * 4; ++at) {
    std::int32_t sum = 1 << (down_shift - 1);
    for (std::uint32_t k = 0; k < taps; ++k) sum += rows[k][at] * w[k];
    out[at] = at % 4 == 3 ? 255 : static_cast<std::uint8_t>(std::clamp(sum >> down_shift, 0, 255));
  }
}

#endif

}  // namespace

std::size_t ResampleScratch::reserved_bytes() const {
  std::size_t bytes = 0;
  for (const Axis* axis : {&columns_, &rows_}) {
    bytes += axis->first.capacity() * sizeof(std::uint32_t) + axis->weights.capacity() * sizeof(std::int16_t);
  }
  return bytes + ring_.capacity() * sizeof(std::int16_t) + row_of_.capacity() * sizeof(const std::int16_t*);
}

void resample_triangle(RgbaView source, ImageSize size, ResampleScratch& scratch, std::span<std::uint8_t> out) {
  assert(!source.empty() && size.width > 0 && size.height > 0);
  assert(out.size() >= std::size_t{size.width} * size.height * 4);
  auto& columns = scratch.columns_;
  auto& rows = scratch.rows_;
  build_axis(columns, source.width, size.width);
  build_axis(rows, source.height, size.height);

  // Source row r lives in slot r % taps. Windows move down monotonically and all are `taps` rows
  // high, so a row is only overwritten once no later output row reads it.
  const std::uint32_t ring_rows = rows.taps;
  const std::size_t row_values = std::size_t{size.width} * 4;
  scratch.ring_.resize(row_values * ring_rows);
  scratch.row_of_.resize(ring_rows);
  std::int16_t* ring = scratch.ring_.data();

  std::uint32_t next_source_row = 0;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const std::uint32_t first = rows.first[y];
    next_source_row = std::max(next_source_row, first);
    for (; next_source_row < first + ring_rows; ++next_source_row) {
      filter_across(source.row(next_source_row), columns.first.data(), columns.weights.data(), columns.taps, size.width,
                    ring + (next_source_row % ring_rows) * row_values);
    }
    for (std::uint32_t k = 0; k < ring_rows; ++k) {
      scratch.row_of_[k] = ring + ((first + k) % ring_rows) * row_values;
    }
    filter_down(scratch.row_of_.data(), rows.weights.data() + std::size_t{y} * ring_rows, ring_rows, size.width,
                out.data() + std::size_t{y} * size.width * 4);
  }
}

}  // namespace ovix::image
