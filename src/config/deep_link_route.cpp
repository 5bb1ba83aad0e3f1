#include "config/deep_link_route.h"

#include "config/url_rules.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace ovix::config {
namespace {

DeepLinkAction navigate_if_in_app(std::string_view candidate) {
  if (auto path = config::to_in_app_path(candidate)) return DeepLinkNavigate{std::move(*path)};
  return DeepLinkIgnored{DeepLinkIgnoreReason::PathRefused};
}

// "code" and "state": the last non-empty value of each counts; other pairs are skipped.
DeepLinkAction route_auth_callback(const url::Url& url) {
  std::string code;
  std::string state;
  for (auto& [name, value] : url::parse_form_urlencoded(url.query().value_or(""))) {
    if (value.empty()) continue;
    if (name == "code") code = std::move(value);
    if (name == "state") state = std::move(value);
  }
  if (code.empty() || state.empty()) {
    return DeepLinkIgnored{DeepLinkIgnoreReason::IncompleteAuthCallback};
  }
  return DeepLinkAuthCallback{std::move(code), std::move(state)};
}

// "path" pair of the query (even when empty), else the URL's path.
DeepLinkAction route_open(const url::Url& url) {
  if (auto pair = find_path_query_pair(url.query().value_or(""))) {
    return navigate_if_in_app(pair->second);
  }
  return navigate_if_in_app(url.path());
}

// Any other host is the first segment of a page path; query and fragment as written.
DeepLinkAction route_page(const std::string& host, const url::Url& url) {
  std::string candidate = "/";
  candidate += host;
  candidate += url.path();
  if (url.query()) (candidate += '?') += *url.query();
  if (url.fragment()) (candidate += '#') += *url.fragment();
  return navigate_if_in_app(candidate);
}

}  // namespace

DeepLinkAction route_deep_link(std::string_view text) {
  const auto url = url::Url::parse(text);
  if (!url) return DeepLinkIgnored{DeepLinkIgnoreReason::NotAUrl};
  if (url->scheme() != DEEP_LINK_SCHEME)
    return DeepLinkIgnored{DeepLinkIgnoreReason::NotOvixScheme};
  // "ovix" is not a special scheme: the host keeps its letter case ("NOTCH" is a page path).
  const std::string host = url->hostname();
  const std::string path = url->path();
  if (host.empty()) return DeepLinkIgnored{DeepLinkIgnoreReason::EmptyHost};
  if (host == "new") return DeepLinkNavigate{"/"};
  if (host == "notch") return DeepLinkNotch{};
  if (host == "auth" && (path == "/callback" || path == "/callback/")) {
    return route_auth_callback(*url);
  }
  if (host == "open") return route_open(*url);
  return route_page(host, *url);
}

std::optional<std::pair<std::string, std::string>> find_path_query_pair(std::string_view query) {
  for (auto& pair : url::parse_form_urlencoded(query)) {
    if (pair.first == "path") return std::move(pair);
  }
  return std::nullopt;
}

std::string_view to_string(DeepLinkIgnoreReason reason) {
  switch (reason) {
    case DeepLinkIgnoreReason::NotAUrl: return "not a URL";
    case DeepLinkIgnoreReason::NotOvixScheme: return "not an ovix: URL";
    case DeepLinkIgnoreReason::EmptyHost: return "empty host";
    case DeepLinkIgnoreReason::IncompleteAuthCallback:
      return "auth callback without code and state";
    case DeepLinkIgnoreReason::PathRefused: return "page path refused";
  }
  return "?";
}

}  // namespace ovix::config
