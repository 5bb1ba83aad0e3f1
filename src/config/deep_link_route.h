#pragma once

// The pure deep-link router: turns an "ovix:" URL into the action
// the shell carries out (handle_deep_link), or says why the link is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ovix::config {

// Toggle the notch panel.
struct DeepLinkNotch {
  friend bool operator==(const DeepLinkNotch&, const DeepLinkNotch&) = default;
};

// Show the main window and send it "desktop:navigate" with `path`, an in-app path already
// accepted by config::to_in_app_path (host "new" is the path "/").
struct DeepLinkNavigate {
  std::string path;
  friend bool operator==(const DeepLinkNavigate&, const DeepLinkNavigate&) = default;
};

// Complete a pending browser sign-in. Both values are non-empty and form-decoded.
struct DeepLinkAuthCallback {
  std::string code;
  std::string state;
  friend bool operator==(const DeepLinkAuthCallback&, const DeepLinkAuthCallback&) = default;
};

// Why a link is ignored. handle_deep_link logs every one of these the same way, as the
// warning "ignored unrecognized deep link"; the reason is for tests and debug logs.
enum class DeepLinkIgnoreReason {
  NotAUrl,                 // the text does not parse as an absolute URL
  NotOvixScheme,           // another scheme
  EmptyHost,               // "ovix:notch", "ovix://"
  IncompleteAuthCallback,  // auth callback without a non-empty code and state
  PathRefused,             // to_in_app_path refused the page path
};

struct DeepLinkIgnored {
  DeepLinkIgnoreReason reason;
  friend bool operator==(const DeepLinkIgnored&, const DeepLinkIgnored&) = default;
};

using DeepLinkAction =
    std::variant<DeepLinkNavigate, DeepLinkNotch, DeepLinkAuthCallback, DeepLinkIgnored>;

// The program's URL scheme.
inline constexpr std::string_view DEEP_LINK_SCHEME = "ovix";

DeepLinkAction route_deep_link(std::string_view text);

// The first pair of an application/x-www-form-urlencoded query whose name is exactly "path"
// (name, decoded value), or none.
std::optional<std::pair<std::string, std::string>> find_path_query_pair(std::string_view query);

std::string_view to_string(DeepLinkIgnoreReason reason);

}  // namespace ovix::config
