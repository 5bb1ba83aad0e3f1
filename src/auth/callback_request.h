#pragma once
// Reading the browser's request line when it comes back to the loopback server.
#include <optional>
#include <string>
#include <string_view>

namespace ovix::auth {

struct CallbackRequest {
  std::string code;   // as decoded, untrimmed; never empty
  std::string state;  // as decoded; never empty
  friend bool operator==(const CallbackRequest&, const CallbackRequest&) = default;
};

// The code and state of a request line "GET /callback?code=...&state=... HTTP/1.1", or none
// for anything else. The target must be a path on this server (it starts with "/"); dot
// segments are resolved, the path must then be exactly "/callback", and the query is read as
// form data, the last non-empty value of each key winning.
std::optional<CallbackRequest> parse_callback_request(std::string_view line);

}  // namespace ovix::auth
