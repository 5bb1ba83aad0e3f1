/*
 * Works on UTF-8 text one decoded character at a time, so whitespace tests, trims and splits see
 * code points rather than bytes. A malformed byte is never white space: trimming stops at it and
 * splitting keeps it inside a piece. echo_outside_text also rejects overlong, surrogate and
 * out-of-range forms, and writes those bytes and control characters as hex escapes. escape_markup
 * works byte by byte.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace ovix {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // U+2000 to U+200A is a run of space characters, tested as a range.
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes the character that starts at `pos`; nothing for a malformed sequence.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len = 0;
  char32_t code = 0;
  // The lead byte's high bits give the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four.
  // A continuation byte in lead position gives nothing.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    code = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    code = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    code = b0 & 0x07;
  } else return std::nullopt;
  // A sequence cut off by the end of the text is malformed rather than read past the end.
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (b & 0x3F);
  }
  return Decoded{code, len};
}

// The start of the UTF-8 character that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Steps back over at most three continuation bytes, so it stops at the earliest possible lead of
  // a four-byte character. Needs end > 0.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return start;
}

// Shortest form, no surrogate, within Unicode: what a reader of the message can take as UTF-8.
bool is_well_formed(const Decoded& d) {
  // C0 80 decodes to 0 with length 2, but the shortest form of 0 is one byte, so it is rejected.
  const std::size_t shortest = d.code < 0x80 ? 1 : d.code < 0x800 ? 2 : d.code < 0x10000 ? 3 : 4;
  return d.length == shortest && !(d.code >= 0xD800 && d.code <= 0xDFFF) && d.code <= 0x10FFFF;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!d || !is_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    auto d = decode_at(text, start);
    // The decoded character must end exactly at `end`; otherwise those bytes are the stray tail of
    // something else, and trimming stops.
    if (!d || start + d->length != end || !is_white_space(d->code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto d = decode_at(text, pos);
    // A malformed byte advances by one and stays inside the current piece.
    const std::size_t length = d ? d->length : 1;
    if (d && is_white_space(d->code)) {
      if (pos > start) pieces.push_back(text.substr(start, pos - start));
      start = pos + length;
    }
    pos += length;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string echo_outside_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(text.size(), kEchoedCharacters * 4) + 32);
  std::size_t pos = 0;
  // Counts characters, not bytes. An escaped control character counts once however many bytes it
  // has, while each malformed byte counts on its own.
  for (std::size_t characters = 0; pos < text.size() && characters < kEchoedCharacters; ++characters) {
    auto d = decode_at(text, pos);
    if (d && !is_well_formed(*d)) d.reset();
    const bool control = d && (d->code < 0x20 || d->code == 0x7F || (d->code >= 0x80 && d->code < 0xA0));
    if (d && !control) {
      out.append(text.substr(pos, d->length));
      pos += d->length;
      continue;
    }
    // One byte at a time for a control character or a byte that starts no valid character.
    const std::size_t length = d ? d->length : 1;
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[pos + i]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
    pos += length;
  }
  // pos falls short of the end only when the character limit stopped the loop; the suffix gives
  // the whole input's byte length.
  if (pos < text.size()) {
    out += "\u2026 (";
    out += std::to_string(text.size());
    out += " bytes)";
  }
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace ovix
