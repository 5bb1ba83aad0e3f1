// Fuzzes the URL parser on arbitrary bytes: "input" or "input\0base". Besides crashes and
// sanitizer reports it checks the standard's round-trip guarantee (a serialized URL parses back
// to the same serialization) and that the form parser and serializer round-trip.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/form_urlencoded.h"
#include "url/url.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(const ovix::url::Url& url) {
  const std::string href = url.href();
  (void)url.origin().serialize();
  (void)url.host_and_port();
  (void)url.port_text();
  (void)url.search();
  (void)url.hash();
  const auto again = ovix::url::Url::parse(href);
  check(again.has_value());
  check(again->href() == href);

  const auto pairs = ovix::url::parse_form_urlencoded(url.query().value_or(""));
  check(ovix::url::parse_form_urlencoded(ovix::url::serialize_form_urlencoded(pairs)) == pairs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view input = bytes.substr(0, split);

  if (const auto url = ovix::url::Url::parse(input)) exercise(*url);
  if (split != std::string_view::npos) {
    if (const auto joined = ovix::url::Url::parse(input, bytes.substr(split + 1))) {
      exercise(*joined);
    }
  }
  (void)ovix::url::parse_host(input, false);
  (void)ovix::url::parse_host(input, true);
  return 0;
}
