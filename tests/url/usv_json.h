#pragma once

// The URL test data is written for JavaScript strings, which may hold lone surrogates
// ("\uD800"). Web IDL turns such a string into a USVString before the URL parser sees it,
// replacing each lone surrogate with U+FFFD. This does the same on JSON text, so that a strict
// JSON reader (nlohmann-json refuses lone surrogates) reads what the parser would have seen.

#include <cstdlib>
#include <string>
#include <string_view>

namespace ovix::url::testing {

inline int json_code_unit_at(std::string_view json, std::size_t i) {
  // Expects "\uXXXX" at i; answers the code unit or -1.
  if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = json[k];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

inline std::string replace_lone_surrogate_escapes(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out.push_back(json[i++]);
      continue;
    }
    const int unit = json_code_unit_at(json, i);
    if (unit < 0) {  // Another escape ("\\", "\n", ...): copy both characters.
      out.append(json.substr(i, 2));
      i += 2;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    const int next = high ? json_code_unit_at(json, i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(json.substr(i, 12));
      i += 12;
    } else if (high || low) {
      out.append("\\uFFFD");
      i += 6;
    } else {
      out.append(json.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

}  // namespace ovix::url::testing
