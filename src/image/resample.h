#pragma once
// Shrinking a capture with a separable triangle filter, streaming its rows: each source row is
// filtered across once, and only the few filtered rows that the filter down the columns still
// needs are kept, never a whole intermediate image.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "image/image.h"

namespace ovix::image {

// The resampler's working memory, kept between images so that repeated captures of one size
// make no large allocation. One image at a time: a scratch is not shared between threads.
class ResampleScratch {
 public:
  // Bytes held now (capacity, not use): what the workspace costs between captures.
  std::size_t reserved_bytes() const;

 private:
  friend class ResampledRows;

  // One axis of the filter: for each output position, the first source position it reads and its
  // `taps` weights in 14-bit fixed point (summing to exactly 1; zero where the window is shorter).
  struct Axis {
    std::vector<std::uint32_t> first;
    std::vector<std::int16_t> weights;
    std::uint32_t taps = 0;
    std::uint32_t source = 0, target = 0;  // what the weights are for: the same sizes reuse them
  };

  Axis columns_, rows_;
  // The column weights again, laid out as the vector unit consumes them (empty without one).
  std::vector<std::int32_t> across_;
  // Per thread filtering bands of output rows (the first is the calling thread's): the source rows
  // filtered across that are in reach of the filter down, 4 fixed-point values a pixel, one slot
  // per row of the window; and where each of the current window's rows sits.
  struct Band {
    std::vector<std::int16_t> ring;
    std::vector<const std::int16_t*> row_of;
  };
  std::vector<Band> bands_;
};

// `source` resized into `out` as `resample_triangle` writes it, made while the caller reads it:
// bands of output rows are handed out from the top down to threads of its own (up to `threads - 1`
// of them, counted as for `resample_triangle`), and the caller asks how far down the rows are
// written. One reader, on the thread that made the object. The scratch and `out` must outlive it.
class ResampledRows {
 public:
  ResampledRows(RgbaView source, ImageSize size, ResampleScratch& scratch, std::span<std::uint8_t> out,
                std::uint32_t threads = 0);
  // Hands out no further band and waits for the bands in progress: rows below those the reader
  // has waited for may be left unwritten (a reader that gave up on the image).
  ~ResampledRows();
  ResampledRows(const ResampledRows&) = delete;
  ResampledRows& operator=(const ResampledRows&) = delete;

  // Returns once the first `rows` rows of `out` are written, with how many rows from the top are
  // written then (at least `rows`, at most the height). The first band, and any band that holds
  // the next row when no thread has taken it, is filtered here, so this never waits for a thread
  // that could not start.
  std::uint32_t wait_for_rows(std::uint32_t rows) noexcept;
  // Filters on the calling thread too, taking bands in turn with the others, and returns once the
  // whole image is written.
  void finish() noexcept;

 private:
  std::uint32_t band_start(std::uint32_t band) const;
  void run_band(ResampleScratch::Band& ring, std::uint32_t band) noexcept;
  void mark_done(std::uint32_t band) noexcept;
  void work(ResampleScratch::Band& ring) noexcept;

  RgbaView source_;
  ImageSize size_;
  ResampleScratch& scratch_;
  std::span<std::uint8_t> out_;
  std::uint32_t band_count_ = 0;
  std::atomic<std::uint32_t> next_band_{0};             // the first band no thread has taken
  std::unique_ptr<std::atomic<std::uint32_t>[]> done_;  // per band: 1 once its rows are written
  std::uint32_t done_from_top_ = 0;                     // the reader's own count of bands known written, from the top
  std::vector<std::thread> helpers_;
};

// Writes `source` resized to `size` into `out` as tightly packed RGBA rows (`size.width * 4` bytes
// each) with alpha 255: the colour channels are filtered without regard to alpha (no blending) and
// alpha is forced opaque. When shrinking, the triangle is widened by the shrink ratio so that every
// source pixel contributes. `source` and `size` must not be empty, and `out` must hold
// `size.width * size.height * 4` bytes.
// Bands of output rows are filtered on up to `threads` threads (0: as many as a large image is
// worth, none beyond the calling one for a small image); the bytes are the same for any count.
void resample_triangle(RgbaView source, ImageSize size, ResampleScratch& scratch, std::span<std::uint8_t> out,
                       std::uint32_t threads = 0);

}  // namespace ovix::image
