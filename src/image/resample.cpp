#include "image/resample.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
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
  if (axis.source == source && axis.target == target) return;  // captures of one size come in runs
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
  axis.source = source;
  axis.target = target;
}

#if defined(__SSE2__)

// Two 16-bit weights side by side in every 32-bit lane, as the multiply-add pairs them.
__m128i weight_pair(std::int16_t a, std::int16_t b) {
  return _mm_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(a) |
                                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16)));
}

// How many multiply-adds one window of `taps` pixels takes: two for every four pixels (one load of
// 16 bytes), one for a pair, one for a last single pixel.
constexpr std::uint32_t across_steps(std::uint32_t taps) { return taps / 4 * 2 + (taps % 4 >= 2) + (taps % 2); }

// The weights of every output position across, laid out in the order `window_across` meets its
// pixels, each pair already spread over the four lanes: the inner loop then loads them instead of
// assembling them from two 16-bit values per step.
void spread_across_weights(const std::int16_t* weights, std::uint32_t taps, std::uint32_t targets,
                           std::vector<std::int32_t>& out) {
  const std::uint32_t steps = across_steps(taps);
  out.resize(std::size_t{targets} * steps * 4);
  auto pair = [](std::int16_t a, std::int16_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(a) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16));
  };
  std::int32_t* at = out.data();
  auto put = [&](std::int32_t value) { at = std::fill_n(at, 4, value); };
  for (std::uint32_t i = 0; i < targets; ++i) {
    const std::int16_t* w = weights + std::size_t{i} * taps;
    std::uint32_t k = 0;
    for (; k + 4 <= taps; k += 4) {
      put(pair(w[k], w[k + 2]));
      put(pair(w[k + 1], w[k + 3]));
    }
    if (k + 2 <= taps) {
      put(pair(w[k], w[k + 1]));
      k += 2;
    }
    if (k < taps) put(pair(w[k], 0));
  }
}

__m128i load(const std::int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Filters one source pixel window across: the weighted sum of `taps` RGBA pixels from `s`, per
// channel, in 32 bits, with `w` the window's spread weights. Inlined so that a window length known
// at compile time unrolls its loop.
[[gnu::always_inline]] inline __m128i window_across(const std::uint8_t* s, const std::int32_t* w, std::uint32_t taps) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  std::uint32_t k = 0;
  for (; k + 4 <= taps; k += 4, w += 8) {
    // Four pixels as 16-bit channels, then pixels 0 and 2, and 1 and 3, interleaved: r0 r2 g0 g2 ...
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k * 4));
    const __m128i low = _mm_unpacklo_epi8(four, zero), high = _mm_unpackhi_epi8(four, zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(low, high), load(w)));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpackhi_epi16(low, high), load(w + 4)));
  }
  if (k + 2 <= taps) {
    // Two pixels as 16-bit channels, then interleaved: r0 r1 g0 g1 b0 b1 a0 a1.
    const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k * 4)), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)), load(w)));
    k += 2;
    w += 4;
  }
  if (k < taps) {
    std::int32_t bytes;
    std::memcpy(&bytes, s + k * 4, 4);
    const __m128i one = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(one, load(w)));
  }
  return sum;
}

// The filter across one source row, into 16-bit channels with `row_bits` of fraction.
// The row filtered next (`ahead`) is fetched into the cache along the way: a capture is far larger
// than the caches, and the hardware's own fetching ahead stops at every page the row crosses.
template <std::uint32_t Taps>
void filter_across_fixed(const std::uint8_t* source, const std::uint8_t* ahead, const std::uint32_t* first,
                         const std::int32_t* weights, std::uint32_t taps, std::uint32_t targets, std::int16_t* out) {
  const std::uint32_t n = Taps ? Taps : taps;  // a constant length unrolls the window loop
  const std::size_t step = std::size_t{across_steps(n)} * 4;
  const __m128i half = _mm_set1_epi32(1 << (across_shift - 1));
  std::uint32_t i = 0;
  for (; i + 2 <= targets; i += 2) {
    _mm_prefetch(reinterpret_cast<const char*>(ahead + std::size_t{first[i]} * 4), _MM_HINT_T0);
    const __m128i a = window_across(source + std::size_t{first[i]} * 4, weights + i * step, n);
    const __m128i b = window_across(source + std::size_t{first[i + 1]} * 4, weights + (i + 1) * step, n);
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), across_shift),
                                           _mm_srai_epi32(_mm_add_epi32(b, half), across_shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{i} * 4), packed);
  }
  if (i < targets) {
    const __m128i a = window_across(source + std::size_t{first[i]} * 4, weights + i * step, n);
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), across_shift), half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t{i} * 4), packed);
  }
}

void filter_across(const std::uint8_t* source, const std::uint8_t* ahead, const std::uint32_t* first,
                   const std::int32_t* weights, std::uint32_t taps, std::uint32_t targets, std::int16_t* out) {
  switch (taps) {
    case 1: return filter_across_fixed<1>(source, ahead, first, weights, taps, targets, out);
    case 2: return filter_across_fixed<2>(source, ahead, first, weights, taps, targets, out);
    case 3: return filter_across_fixed<3>(source, ahead, first, weights, taps, targets, out);
    case 4: return filter_across_fixed<4>(source, ahead, first, weights, taps, targets, out);
    case 5: return filter_across_fixed<5>(source, ahead, first, weights, taps, targets, out);
    case 6: return filter_across_fixed<6>(source, ahead, first, weights, taps, targets, out);
    case 7: return filter_across_fixed<7>(source, ahead, first, weights, taps, targets, out);
    case 8: return filter_across_fixed<8>(source, ahead, first, weights, taps, targets, out);
    default: return filter_across_fixed<0>(source, ahead, first, weights, taps, targets, out);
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
  // The row pointers and weight pairs in locals: the byte stores below may alias anything in
  // memory, so values read through pointers would be read again at every step.
  constexpr std::uint32_t kept = Taps ? Taps : 1;
  const std::int16_t* row[kept];
  __m128i pair[(kept + 1) / 2];
  if constexpr (Taps != 0) {
    for (std::uint32_t k = 0; k < Taps; ++k) row[k] = rows[k];
    for (std::uint32_t k = 0; k < Taps; k += 2) pair[k / 2] = weight_pair(w[k], k + 1 < Taps ? w[k + 1] : 0);
  }
  const auto row_at = [&](std::uint32_t k) { return Taps ? row[k] : rows[k]; };
  const auto pair_at = [&](std::uint32_t k) {
    if constexpr (Taps != 0) return pair[k / 2];
    return weight_pair(w[k], k + 1 < taps ? w[k + 1] : 0);
  };
  std::size_t at = 0;
  // Eight 16-bit values (two pixels) of two rows, interleaved, meet a pair of row weights.
  auto accumulate = [&](std::size_t from, __m128i& low, __m128i& high) {
    std::uint32_t k = 0;
    for (; k + 2 <= taps; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_at(k) + from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_at(k + 1) + from));
      const __m128i p = pair_at(k);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), p));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), p));
    }
    if (k < taps) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_at(k) + from));
      const __m128i p = pair_at(k);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, a), p));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, a), p));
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
void filter_across(const std::uint8_t* source, const std::uint8_t*, const std::uint32_t* first,
                   const std::int16_t* weights, std::uint32_t taps, std::uint32_t targets, std::int16_t* out) {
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

// How many threads filter an image of `size` when the caller asks for `threads` (0: automatic).
std::uint32_t resample_threads(ImageSize size, std::uint32_t threads) {
  if (threads == 0) {
    // Shrinking a large capture is bound by reading it from memory, which a few cores do faster
    // than one. A small image is not worth a thread's start.
    constexpr std::uint32_t most = 4;
    constexpr std::uint64_t pixels_a_thread = 256 * 1024;
    threads = std::clamp<std::uint32_t>(std::thread::hardware_concurrency(), 1, most);
    threads = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(threads, std::uint64_t{size.width} * size.height / pixels_a_thread));
  }
  return std::clamp<std::uint32_t>(threads, 1, size.height);
}

}  // namespace

std::size_t ResampleScratch::reserved_bytes() const {
  std::size_t bytes = 0;
  for (const Axis* axis : {&columns_, &rows_}) {
    bytes += axis->first.capacity() * sizeof(std::uint32_t) + axis->weights.capacity() * sizeof(std::int16_t);
  }
  bytes += across_.capacity() * sizeof(std::int32_t) + bands_.capacity() * sizeof(Band);
  for (const Band& band : bands_) {
    bytes += band.ring.capacity() * sizeof(std::int16_t) + band.row_of.capacity() * sizeof(const std::int16_t*);
  }
  return bytes;
}

ResampledRows::ResampledRows(RgbaView source, ImageSize size, ResampleScratch& scratch, std::span<std::uint8_t> out,
                             std::uint32_t threads)
    : source_(source), size_(size), scratch_(scratch), out_(out) {
  assert(!source.empty() && size.width > 0 && size.height > 0);
  assert(out.size() >= std::size_t{size.width} * size.height * 4);
  build_axis(scratch.columns_, source.width, size.width);
  build_axis(scratch.rows_, source.height, size.height);
#if defined(__SSE2__)
  spread_across_weights(scratch.columns_.weights.data(), scratch.columns_.taps, size.width, scratch.across_);
#endif

  // A few bands a thread, taken in turn: a thread that starts late or is paused leaves its share to
  // the others rather than holding up the image. And bands of a few row groups of the encoder at
  // most, so that it starts soon after the threads do and then rarely waits for a band.
  constexpr std::uint32_t band_rows_most = 32;
  const std::uint32_t workers = resample_threads(size, threads);
  band_count_ = workers == 1 ? 1 : std::min(size.height, workers * 4);
  band_count_ = std::max(band_count_, (size.height + band_rows_most - 1) / band_rows_most);
  done_ = std::make_unique<std::atomic<std::uint32_t>[]>(band_count_);

  // Every ring sized here, so a thread allocates nothing once it runs.
  scratch.bands_.resize(std::max<std::size_t>(scratch.bands_.size(), workers));
  const std::size_t row_values = std::size_t{size.width} * 4;
  for (std::uint32_t w = 0; w < workers; ++w) {
    scratch.bands_[w].ring.resize(row_values * scratch.rows_.taps);
    scratch.bands_[w].row_of.resize(scratch.rows_.taps);
  }
  // The first band is the reader's own: it makes it while the threads start, rather than wait for
  // a thread that the system may place on a busy core.
  next_band_.store(1, std::memory_order_relaxed);
  helpers_.reserve(workers - 1);
  for (std::uint32_t w = 1; w < workers; ++w) {
    try {
      helpers_.emplace_back(&ResampledRows::work, this, std::ref(scratch.bands_[w]));
    } catch (const std::system_error&) {
      break;  // no thread to spare: the reader filters the bands left itself
    }
  }
}

ResampledRows::~ResampledRows() {
  next_band_.store(band_count_);
  for (auto& helper : helpers_) helper.join();
}

std::uint32_t ResampledRows::band_start(std::uint32_t band) const {
  return static_cast<std::uint32_t>(std::uint64_t{size_.height} * band / band_count_);
}

// One band of output rows on one thread's ring: every output row depends only on the source, so
// the bytes are the same however the rows are split.
void ResampledRows::run_band(ResampleScratch::Band& band, std::uint32_t index) noexcept {
  const auto& columns = scratch_.columns_;
  const auto& rows = scratch_.rows_;
#if defined(__SSE2__)
  const std::int32_t* across_weights = scratch_.across_.data();
#else
  const std::int16_t* across_weights = columns.weights.data();
#endif
  const std::uint32_t ring_rows = rows.taps;
  const std::size_t row_values = std::size_t{size_.width} * 4;
  // Source row r lives in slot r % taps. Windows move down monotonically and all are `taps` rows
  // high, so a row is only overwritten once no later output row reads it.
  std::int16_t* ring = band.ring.data();
  std::uint32_t next_source_row = 0;
  for (std::uint32_t y = band_start(index), end = band_start(index + 1); y < end; ++y) {
    const std::uint32_t first = rows.first[y];
    next_source_row = std::max(next_source_row, first);
    for (; next_source_row < first + ring_rows; ++next_source_row) {
      filter_across(source_.row(next_source_row), source_.row(std::min(next_source_row + 1, source_.height - 1)),
                    columns.first.data(), across_weights, columns.taps, size_.width,
                    ring + (next_source_row % ring_rows) * row_values);
    }
    for (std::uint32_t k = 0; k < ring_rows; ++k) band.row_of[k] = ring + ((first + k) % ring_rows) * row_values;
    filter_down(band.row_of.data(), rows.weights.data() + std::size_t{y} * ring_rows, ring_rows, size_.width,
                out_.data() + std::size_t{y} * row_values);
  }
}

void ResampledRows::mark_done(std::uint32_t band) noexcept {
  done_[band].store(1, std::memory_order_release);
  done_[band].notify_all();
}

void ResampledRows::work(ResampleScratch::Band& ring) noexcept {
  for (std::uint32_t b; (b = next_band_.fetch_add(1, std::memory_order_relaxed)) < band_count_;) {
    run_band(ring, b);
    mark_done(b);
  }
}

std::uint32_t ResampledRows::wait_for_rows(std::uint32_t rows) noexcept {
  rows = std::min(rows, size_.height);
  for (;;) {
    while (done_from_top_ < band_count_ && done_[done_from_top_].load(std::memory_order_acquire)) ++done_from_top_;
    if (band_start(done_from_top_) >= rows) return band_start(done_from_top_);
    // The band that holds the next row is not written yet: filter it here if it is the first or
    // nobody has taken it (no helper could start, or they are all busy further down), or else
    // wait for its thread.
    const std::uint32_t band = done_from_top_;
    std::uint32_t untaken = band;
    if (band == 0 || next_band_.compare_exchange_strong(untaken, band + 1, std::memory_order_relaxed)) {
      run_band(scratch_.bands_[0], band);
      mark_done(band);
    } else {
      done_[band].wait(0, std::memory_order_acquire);
    }
  }
}

void ResampledRows::finish() noexcept {
  wait_for_rows(1);
  work(scratch_.bands_[0]);
  wait_for_rows(size_.height);
}

void resample_triangle(RgbaView source, ImageSize size, ResampleScratch& scratch, std::span<std::uint8_t> out,
                       std::uint32_t threads) {
  ResampledRows rows(source, size, scratch, out, threads);
  rows.finish();
}

}  // namespace ovix::image
