// Fuzzes the deep-link router and the URL rules on arbitrary bytes, checking their promises:
// every path they hand out is an in-app path on the service origin.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "config/deep_link_route.h"
#include "config/url_rules.h"

namespace {

// Aborts on a broken promise so the fuzzer records it as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

// A path passes only if it has exactly one leading slash, maps to itself under to_in_app_path,
// stays on the production origin once made into an app URL, and is not a public website route.
void check_in_app_path(const std::string& path) {
  check(path.starts_with('/') && !path.starts_with("//"));
  check(ovix::config::to_in_app_path(path) == path);  // already normalised
  const ovix::url::Url url = ovix::config::app_url(path);
  check(url.origin().same_origin(ovix::config::production_origin_url().origin()));
  check(!ovix::config::is_public_website_route(url.path()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The raw input is treated as a deep link here and, below, as in-app path text and as a
  // navigation target.
  const ovix::config::DeepLinkAction action = ovix::config::route_deep_link(text);
  if (const auto* navigate = std::get_if<ovix::config::DeepLinkNavigate>(&action)) {
    check_in_app_path(navigate->path);
  }
  if (const auto* auth = std::get_if<ovix::config::DeepLinkAuthCallback>(&action)) {
    check(!auth->code.empty() && !auth->state.empty());
  }

  // to_in_app_path may give no path; any path it does give must pass the same checks as a routed
  // one.
  if (const auto path = ovix::config::to_in_app_path(text)) check_in_app_path(*path);
  // Whatever the text, app_url must land on the production origin and be allowed to load in the
  // web view.
  const ovix::url::Url app = ovix::config::app_url(text);
  check(app.origin().same_origin(ovix::config::production_origin_url().origin()));
  check(ovix::config::navigation_decision(app).loads_in_webview());

  const auto decision = ovix::config::navigation_decision(text);
  // An external opening must carry a URL the parser accepts.
  if (decision.kind == ovix::config::NavigationDecision::Kind::OpenExternal) {
    check(ovix::url::Url::parse(decision.external_url).has_value());
  }
  (void)ovix::config::new_window_url_to_open(text);
  (void)ovix::config::is_public_website_route(text);
  return 0;
}
