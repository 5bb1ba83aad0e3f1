#pragma once
// The address of the service's sign-in page that the browser opens for a desktop sign-in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::auth {

// The service origin joined with "/auth/desktop" and the query challenge, state, port (only
// when there is a loopback listener) and os, in that order. `os` is the word the program reports
// as its operating system, so the service sees one name for it everywhere.
std::string build_authorize_url(std::string_view challenge, std::string_view state, std::optional<std::uint16_t> port,
                                std::string_view os);

}  // namespace ovix::auth
