/*
 * Checks a URL's scheme against a fixed list of web schemes plus the program's own page scheme,
 * comparing case-insensitively with ASCII-only helpers.
 */
#include "platform/frame_requests.h"

#include <array>

// Compiled into the web-process module too, which links nothing of ours: the standard library only.
namespace ovix::platform {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool same_scheme(std::string_view scheme, std::string_view other) {
  if (scheme.size() != other.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (lower(scheme[i]) != lower(other[i])) return false;
  }
  return true;
}

}  // namespace

bool frame_may_request(std::string_view url, std::string_view own_page_scheme) {
  const auto colon = url.find(':');
  // A scheme must start with a letter and end at the first colon: "1ab:x", ":x" and "host" are all
  // refused.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return false;
  const std::string_view scheme = url.substr(0, colon);
  for (char c : scheme) {
    if (!is_scheme_char(c)) return false;
  }
  static constexpr std::array<std::string_view, 7> kWeb = {"http", "https", "ws", "wss", "data", "blob", "about"};
  for (auto allowed : kWeb) {
    if (same_scheme(scheme, allowed)) return true;
  }
  return !own_page_scheme.empty() && same_scheme(scheme, own_page_scheme);
}

}  // namespace ovix::platform
