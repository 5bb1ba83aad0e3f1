/*
 * Reads and writes form-encoded text. The parser splits on "&", then on the first "=", and decodes
 * each side. The serializer percent-encodes each side and joins the pairs. first_value looks up
 * the value of a name in the parsed pairs.
 */
#include "url/form_urlencoded.h"

#include <algorithm>

#include "url/percent_encoding.h"
#include "url/unicode.h"

namespace ovix::url {
namespace {

std::string decode_component(std::string_view text) {
  std::string spaced(text);
  // Plus signs become spaces before percent decoding, so "%2B" still decodes to a literal "+".
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return utf8_with_replacement(percent_decode(spaced));
}

}  // namespace

QueryPairs parse_form_urlencoded(std::string_view input) {
  QueryPairs pairs;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view sequence = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view{} : input.substr(amp + 1);
    // Empty sequences from "&&" or a trailing "&" add no pair: "a=1&&b" gives two pairs.
    if (sequence.empty()) continue;
    const std::size_t eq = sequence.find('=');
    const std::string_view name = sequence.substr(0, eq);
    // A sequence with no "=" gets an empty value: "flag" becomes ("flag", "").
    const std::string_view value = eq == std::string_view::npos ? std::string_view{}
                                                                : sequence.substr(eq + 1);
    pairs.emplace_back(decode_component(name), decode_component(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(utf8_with_replacement(name), EncodeSet::FormUrlencoded, true);
    out.push_back('=');
    out += percent_encode(utf8_with_replacement(value), EncodeSet::FormUrlencoded, true);
  }
  return out;
}

std::optional<std::string> first_value(const QueryPairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    // Names are compared byte for byte, and among duplicate names the first one wins.
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace ovix::url
