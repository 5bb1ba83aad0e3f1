/*
 * Decides where URLs go and which page paths count as in-app, all measured against one service
 * origin parsed once from a build-time constant. Small comparers and an escape decoder feed
 * is_public_website_route and to_in_app_path, which in turn feed app_url and navigation_decision.
 * production_origin_url stops the program when the origin does not parse, while to_in_app_path
 * just refuses every path.
 */
#include "config/url_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef OVIX_PRODUCTION_ORIGIN
#define OVIX_PRODUCTION_ORIGIN "https://ovix.app"
#endif

namespace ovix::config {

const std::string_view PRODUCTION_ORIGIN = OVIX_PRODUCTION_ORIGIN;

namespace {

// Parsed once; every rule reads the same value (the standard parser is deterministic).
const std::optional<url::Url>& parsed_production_origin() {
  // Initialised once, on the first call, even when threads race to it. An origin that does not
  // parse stays none, so each caller decides whether to refuse or to stop.
  static const std::optional<url::Url> origin = url::Url::parse(PRODUCTION_ORIGIN);
  return origin;
}

bool same_host(const url::Url& a, const url::Url& b) {
  // A missing host equals only another missing host, so "mailto:x" never matches an origin that
  // has one.
  if (!a.host() || !b.host()) return !a.host() && !b.host();
  return a.host()->serialized == b.host()->serialized;
}

// Scheme, host text and port (a missing port read as the scheme's default) all equal.
bool same_scheme_host_port(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && same_host(a, b) && a.port_or_default() == b.port_or_default();
}

// Both tuple origins (not opaque), with the same scheme, host and port.
bool same_tuple_origin(const url::Url& a, const url::Url& b) {
  return !a.origin().opaque && !b.origin().opaque && same_scheme_host_port(a, b);
}

bool is_local_page(const url::Url& url) {
  return url.scheme() == LOCAL_PAGE_SCHEME && url.host() &&
         url.host()->serialized == LOCAL_PAGE_HOST;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The path as the service reads it: an encoded letter, digit, "-", ".", "_" or "~" names that
// same character ("/%70ricing" is "/pricing"), whatever the case of its hex digits. Other escapes
// stay, so an encoded "/" does not become a separator.
std::string decode_unreserved(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The bound needs two characters after the "%", so a trailing "%7" or a lone "%" is copied
    // unchanged.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = hex_value(path[i + 1]);
      const int low = hex_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        // Two hex digits give a value from 0 to 255. For example, "%70" is 7*16+0 = 112, and only
        // a result that is an unreserved character is decoded.
        const char decoded = static_cast<char>(high * 16 + low);
        if (is_unreserved(decoded)) {
          out += decoded;
          i += 2;
          continue;
        }
      }
    }
    out += path[i];
  }
  return out;
}

}  // namespace

const url::Url& production_origin_url() {
  const auto& origin = parsed_production_origin();
  // A build constant that does not parse stops the program here, unlike to_in_app_path, which
  // reads the same value and only refuses.
  if (!origin) {
    std::fputs("valid production origin\n", stderr);
    std::abort();
  }
  return *origin;
}

std::string service_origin_text() {
  std::string origin = production_origin_url().serialize();
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

bool is_service_origin(std::string_view origin) {
  auto parsed = url::Url::parse(origin);
  if (!parsed) return false;
  const auto& service = production_origin_url();
  // The text must also be a bare origin: a path other than "/", a query, a fragment or credentials
  // refuses it.
  return parsed->origin().same_origin(service.origin()) && parsed->path() == "/" &&
         !parsed->query() && !parsed->fragment() && !parsed->includes_credentials();
}

bool is_local_page_origin(std::string_view origin) { return origin == LOCAL_PAGE_ORIGIN; }

bool is_public_website_route(std::string_view encoded_path) {
  // Decoding comes first, so an escaped letter cannot hide a route. Trailing slashes are removed
  // next, and an empty result becomes "/", which equals no route.
  const std::string decoded = decode_unreserved(encoded_path);
  std::string_view path = decoded;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) path = "/";
  return std::any_of(
      PUBLIC_WEBSITE_ROUTES.begin(), PUBLIC_WEBSITE_ROUTES.end(), [path](std::string_view route) {
        // A route matches itself or anything below a "/" that follows it: "/pricing/team" matches
        // "/pricing", but "/pricingx" does not.
        return path == route ||
               (path.starts_with(route) && path.substr(route.size()).starts_with('/'));
      });
}

std::optional<std::string> to_in_app_path(std::string_view text) {
  // Only text with exactly one leading "/" counts as a path here. "//host" would name another
  // host, and absolute URLs fail because they do not start with "/".
  if (!text.starts_with('/') || text.starts_with("//")) return std::nullopt;
  const auto& origin = parsed_production_origin();
  if (!origin) return std::nullopt;
  const auto joined = url::Url::parse(text, &*origin);
  // A slash followed by a backslash names another host: the origin check catches it.
  if (!joined || !same_tuple_origin(*joined, *origin)) return std::nullopt;
  std::string path = joined->path();
  // A normalised path that still opens with "//" is refused, just as the opening check refuses
  // such text; "/" alone passes.
  if (path.size() > 1 && path.starts_with("//")) return std::nullopt;
  if (is_public_website_route(path)) return std::nullopt;
  if (joined->query()) (path += '?') += *joined->query();
  if (joined->fragment()) (path += '#') += *joined->fragment();
  return path;
}

url::Url app_url(std::string_view path) {
  const url::Url& origin = production_origin_url();
  const std::string in_app = to_in_app_path(path).value_or("/");
  return url::Url::parse(in_app, &origin).value_or(origin);
}

bool is_external_link_scheme(const url::Url& url) {
  return std::find(EXTERNAL_LINK_SCHEMES.begin(), EXTERNAL_LINK_SCHEMES.end(), url.scheme()) !=
         EXTERNAL_LINK_SCHEMES.end();
}

NavigationDecision navigation_decision(const url::Url& url) {
  if (is_local_page(url)) return NavigationDecision::allow();
  if (url.scheme() == "about" && url.path() == "blank") return NavigationDecision::allow();
  // This compares scheme, host and port only, not the tuple-origin check. Public routes on the
  // service go to the browser, and every other service page loads in the webview.
  if (same_scheme_host_port(url, production_origin_url())) {
    return is_public_website_route(url.path()) ? NavigationDecision::open_external(url.href())
                                               : NavigationDecision::allow();
  }
  // Off the service, an http, https, mailto or tel link goes to the system's handler; any other
  // scheme, such as file, is blocked.
  return is_external_link_scheme(url) ? NavigationDecision::open_external(url.href())
                                      : NavigationDecision::block();
}

NavigationDecision navigation_decision(std::string_view url_text) {
  const auto url = url::Url::parse(url_text);
  return url ? navigation_decision(*url) : NavigationDecision::block();
}

std::optional<std::string> new_window_url_to_open(std::string_view url_text) {
  const auto url = url::Url::parse(url_text);
  // No origin check is made here, so a service URL requested as a new window also goes to the
  // browser.
  if (!url || !is_external_link_scheme(*url)) return std::nullopt;
  return url->href();
}

std::string_view to_string(NavigationDecision::Kind kind) {
  switch (kind) {
    case NavigationDecision::Kind::Allow: return "Allow";
    case NavigationDecision::Kind::OpenExternal: return "OpenExternal";
    case NavigationDecision::Kind::Block: return "Block";
  }
  return "?";
}

}  // namespace ovix::config
