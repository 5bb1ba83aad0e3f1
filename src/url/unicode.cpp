/*
 * Checks and repairs UTF-8 with one decoder that either only counts invalid subparts or also
 * writes the repaired text. is_valid_utf8 runs it in counting mode with a fast path for pure
 * ASCII. utf8_with_replacement runs the writing mode only when that check fails, so valid input is
 * just copied.
 */
#include "url/unicode.h"

#include <algorithm>
#include <cstdint>

namespace ovix::url {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The UTF-8 decoder of the Encoding Standard, copying the bytes of every complete sequence
// and emitting U+FFFD for each invalid subpart. Returns the number of replacements made.
std::size_t decode_utf8(std::string_view in, std::string* out) {
  std::size_t replacements = 0;
  std::size_t needed = 0;
  std::size_t seen = 0;
  std::size_t start = 0;
  // The range allowed for the next continuation byte. It is narrowed after E0, ED, F0 and F4 to
  // reject overlongs, surrogates and values above U+10FFFF, and reset to 80..BF after each
  // continuation byte.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  auto emit_replacement = [&] {
    ++replacements;
    if (out != nullptr) out->append(kReplacement);
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto byte = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        if (out != nullptr) out->push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        emit_replacement();
      }
      // Marks the lead byte, so that the whole sequence can be copied in one append once its last
      // continuation byte arrives.
      start = i;
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit_replacement();
      // For example, E2 41 yields U+FFFD and then 'A', because 41 is read again as an ASCII byte.
      --i;  // Reprocess this byte as the start of a new sequence.
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      if (out != nullptr) out->append(in.substr(start, needed + 1));
      needed = seen = 0;
    }
  }
  // A truncated sequence at the end counts as one replacement, whatever its length.
  if (needed != 0) emit_replacement();
  return replacements;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  if (!has_non_ascii(text)) return true;
  return decode_utf8(text, nullptr) == 0;
}

std::string utf8_with_replacement(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  decode_utf8(bytes, &out);
  return out;
}

bool has_non_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace ovix::url
