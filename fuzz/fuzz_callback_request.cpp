// Fuzzes the loopback server's reading of a request line on arbitrary bytes, checking its
// promises: a callback always has a non-empty code and state of valid UTF-8, and any code and
// state written into a callback line come back exactly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/callback_request.h"
#include "url/form_urlencoded.h"
#include "url/unicode.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string callback_line(const std::string& code, const std::string& state) {
  return "GET /callback?" + ovix::url::serialize_form_urlencoded({{"code", code}, {"state", state}}) + " HTTP/1.1\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto request = ovix::auth::parse_callback_request(text)) {
    check(!request->code.empty() && !request->state.empty());
    check(ovix::url::is_valid_utf8(request->code) && ovix::url::is_valid_utf8(request->state));
    check(ovix::auth::parse_callback_request(callback_line(request->code, request->state)) == request);
  }

  // The input as a code and a state, split at the first NUL byte.
  const auto split = text.find('\0');
  if (split != std::string_view::npos) {
    const std::string code = ovix::url::utf8_with_replacement(text.substr(0, split));
    const std::string state = ovix::url::utf8_with_replacement(text.substr(split + 1));
    const auto request = ovix::auth::parse_callback_request(callback_line(code, state));
    if (code.empty() || state.empty()) {
      check(!request.has_value());
    } else {
      check(request.has_value() && request->code == code && request->state == state);
    }
  }
  return 0;
}
