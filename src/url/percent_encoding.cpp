/*
 * Builds the URL Standard's percent-encode sets as 256-entry boolean tables at compile time, each
 * made from a smaller set by adding ASCII bytes. table() maps an EncodeSet to its table, so
 * in_encode_set and append_percent_encoded share one lookup. percent_encode applies
 * append_percent_encoded byte by byte, and percent_decode undoes "%XX" escapes without consulting
 * any set.
 */
#include "url/percent_encoding.h"

#include <array>

namespace ovix::url {
namespace {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet c0_control_set() {
  ByteSet set{};
  // DEL (0x7F) and every byte from 0x80 up count here, so every UTF-8 lead and continuation byte
  // is encoded in every set.
  for (int b = 0; b < 256; ++b) set[static_cast<std::size_t>(b)] = b < 0x20 || b > 0x7E;
  return set;
}

// Takes the set by value and returns the extended copy, so each constant below chains from the one
// before without altering it.
constexpr ByteSet with(ByteSet set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr ByteSet kC0Control = c0_control_set();
constexpr ByteSet kFragment = with(kC0Control, " \"<>`");
constexpr ByteSet kQuery = with(kC0Control, " \"#<>");
constexpr ByteSet kSpecialQuery = with(kQuery, "'");
constexpr ByteSet kPath = with(kQuery, "?^`{}");
constexpr ByteSet kUserinfo = with(kPath, "/:;=@[\\]|");
constexpr ByteSet kComponent = with(kUserinfo, "$%&+,");
constexpr ByteSet kFormUrlencoded = with(kComponent, "!'()~");

constexpr const ByteSet& table(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control: return kC0Control;
    case EncodeSet::Fragment: return kFragment;
    case EncodeSet::Query: return kQuery;
    case EncodeSet::SpecialQuery: return kSpecialQuery;
    case EncodeSet::Path: return kPath;
    case EncodeSet::Userinfo: return kUserinfo;
    case EncodeSet::Component: return kComponent;
    case EncodeSet::FormUrlencoded: return kFormUrlencoded;
  }
  // Reached only for a value outside the enumerators, and falls back to the set that encodes the
  // most bytes.
  return kFormUrlencoded;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_ascii_hex_digit(char c) { return hex_value(c) >= 0; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool in_encode_set(unsigned char byte, EncodeSet set) { return table(set)[byte]; }

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  // High nibble, then low nibble: byte 0xE9 gives "%E9".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

std::string percent_encode(std::string_view text, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (space_as_plus && c == ' ') {
      out.push_back('+');
    } else {
      append_percent_encoded(out, static_cast<unsigned char>(c), set);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two hex digits must follow the '%'. "%4" at the end and "%zz" are copied unchanged. After a
    // decode the loop skips both digits and never rescans the output, so "%2541" becomes "%41",
    // not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace ovix::url
