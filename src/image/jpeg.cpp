#include "image/jpeg.h"

// The codec's header needs FILE declared before it.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <string>
#include <utility>

#include "image/sizes.h"

namespace ovix::image {

// The codec reports an error by calling `error_exit`, which must not return: ours jumps back to the
// call that started the work. Only the codec's own C frames and functions of this file with
// trivial locals lie between the two, so the jump skips no destructor.
struct JpegEncoder::Codec {
  jpeg_compress_struct compress{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  unsigned char* buffer = nullptr;  // the encoder's output buffer, lent for one image
  std::size_t capacity = 0;
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};

  static Codec& of(j_common_ptr common) { return *static_cast<Codec*>(common->client_data); }
  static Codec& of(j_compress_ptr compress) { return *static_cast<Codec*>(compress->client_data); }

  [[noreturn]] static void leave(j_common_ptr common) {
    Codec& codec = of(common);
    common->err->format_message(common, codec.message);
    std::longjmp(codec.jump, 1);
  }
  // The codec never writes to the process's streams: an error comes back as text, and a warning
  // (only possible when reading) is dropped.
  static void quiet(j_common_ptr) {}

  static void start_output(j_compress_ptr compress) {
    Codec& codec = of(compress);
    codec.destination.next_output_byte = codec.buffer;
    codec.destination.free_in_buffer = codec.capacity;
  }
  // The buffer has the worst-case size of the image, so it never fills; if it did, the image fails
  // rather than being cut short.
  static boolean output_full(j_compress_ptr compress) {
    compress->err->msg_code = JERR_BUFFER_SIZE;
    compress->err->error_exit(reinterpret_cast<j_common_ptr>(compress));
    return FALSE;
  }
  static void end_output(j_compress_ptr) {}
};

namespace {

using Codec = JpegEncoder::Codec;

// The rows a 4:2:0 encoder takes as one group: two chroma blocks high.
constexpr std::uint32_t row_group = 16;

// Sets up `codec`'s compressor. Null, or the codec's error text. Only trivial locals: see `Codec`.
const char* create(Codec& codec) {
  codec.compress.err = jpeg_std_error(&codec.errors);
  codec.errors.error_exit = &Codec::leave;
  codec.errors.output_message = &Codec::quiet;
  codec.compress.client_data = &codec;
  if (setjmp(codec.jump)) return codec.message;
  jpeg_create_compress(&codec.compress);
  codec.destination.init_destination = &Codec::start_output;
  codec.destination.empty_output_buffer = &Codec::output_full;
  codec.destination.term_destination = &Codec::end_output;
  codec.compress.dest = &codec.destination;
  return nullptr;
}

// Hands the rows of `image` to the codec a group at a time, each once `ready` says it is written.
// Only trivial locals: the codec's error jumps over this frame.
void write_rows(j_compress_ptr compress, RgbaView image, RowsReady ready) {
  JSAMPROW rows[row_group];
  std::uint32_t written = ready.wait ? 0 : image.height;
  while (compress->next_scanline < image.height) {
    const std::uint32_t top = compress->next_scanline;
    const std::uint32_t wanted = std::min(top + row_group, image.height);
    if (written < wanted) written = ready.wait(ready.context, wanted);
    for (std::uint32_t y = top; y < wanted; ++y) rows[y - top] = const_cast<JSAMPROW>(image.row(y));
    jpeg_write_scanlines(compress, rows, wanted - top);
  }
}

// Encodes `image` into the codec's buffer. Null, or the codec's error text. Only trivial locals
// (see `Codec`), and none is changed between the jump's start and its landing.
const char* compress(Codec& codec, RgbaView image, int quality, RowsReady ready) {
  j_compress_ptr const compress = &codec.compress;
  if (setjmp(codec.jump)) {
    jpeg_abort_compress(compress);  // ready for the next image
    return codec.message;
  }
  compress->image_width = image.width;
  compress->image_height = image.height;
  // RGBX: the fourth byte of every pixel is skipped, which is how alpha is dropped.
  compress->input_components = 4;
  compress->in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(compress);  // YCbCr, 4:2:0, the standard Huffman tables
  jpeg_set_quality(compress, quality, TRUE);
  // The fast integer transform, as the one-call compressor uses below quality 96: the bytes stay
  // those that a bare encode of the same pixels gives.
  compress->dct_method = JDCT_IFAST;
  jpeg_start_compress(compress, TRUE);
  write_rows(compress, image, ready);
  jpeg_finish_compress(compress);
  return nullptr;
}

}  // namespace

JpegEncoder::JpegEncoder(JpegEncoder&& other) noexcept
    : codec_(std::exchange(other.codec_, nullptr)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)) {}

JpegEncoder& JpegEncoder::operator=(JpegEncoder&& other) noexcept {
  if (this != &other) {
    release();
    codec_ = std::exchange(other.codec_, nullptr);
    buffer_ = std::exchange(other.buffer_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

JpegEncoder::~JpegEncoder() { release(); }

void JpegEncoder::release() {
  if (buffer_) tjFree(buffer_);
  if (codec_) {
    jpeg_destroy_compress(&codec_->compress);
    delete codec_;
  }
  buffer_ = nullptr;
  codec_ = nullptr;
  capacity_ = 0;
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode(RgbaView image, int quality) {
  return encode(image, quality, RowsReady{});
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode(RgbaView image, int quality, RowsReady ready) {
  if (image.empty()) return fail("the image has no pixels");
  if (quality < 1 || quality > 100) return fail("the JPEG quality must be from 1 to 100");
  if (image.width > INT_MAX || image.height > INT_MAX) return fail("the image is too large to encode");
  if (!codec_) {
    codec_ = new Codec;
    if (const char* error = create(*codec_)) {
      std::string text = error;
      jpeg_destroy_compress(&codec_->compress);
      delete std::exchange(codec_, nullptr);
      return fail(std::move(text));
    }
  }
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // The worst-case size, kept for later images: the encoder then never runs out of room, and the
  // untouched tail of a large buffer costs address space, not memory.
  const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
  if (needed == static_cast<unsigned long>(-1) || needed > INT_MAX) return fail("the image is too large to encode");
  if (needed > capacity_) {
    if (buffer_) tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(needed));
    capacity_ = buffer_ ? needed : 0;
    if (!buffer_) return fail("out of memory for the JPEG buffer");
  }

  codec_->buffer = buffer_;
  codec_->capacity = capacity_;
  if (const char* error = compress(*codec_, image, quality, ready)) return fail(error);
  const std::size_t size = capacity_ - codec_->destination.free_in_buffer;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::max<std::size_t>(jpeg_reply_capacity, size));
  bytes.assign(buffer_, buffer_ + size);
  return bytes;
}

}  // namespace ovix::image
