#pragma once

// URL rules and navigation policy: which URLs the program's windows
// may load, which belong in the user's browser, and how page paths are checked and joined to
// the service origin. Pure functions over URL text; safe from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace ovix::config {

// The web service origin, fixed at build time (CMake cache variable OVIX_PRODUCTION_ORIGIN,
// default "https://ovix.app"): a scheme, "://" and a host (and a port for a local test
// service), nothing else. Defined in url_rules.cpp only, so every part of the program sees the
// one value that file was compiled with.
extern const std::string_view PRODUCTION_ORIGIN;

// Paths of the public website, which opens in the user's browser, never in the program.
inline constexpr std::array<std::string_view, 23> PUBLIC_WEBSITE_ROUTES = {
    "/about",
    "/alternatives",
    "/ai-data-analysis",
    "/ai-document-analysis",
    "/ai-research-assistant",
    "/ai-search-engine",
    "/ai-that-cites-sources",
    "/brand",
    "/changelog",
    "/compare",
    "/contact",
    "/deep-research",
    "/design",
    "/download",
    "/examples",
    "/features",
    "/for",
    "/pricing",
    "/privacy",
    "/refund",
    "/terms",
    "/tools",
    "/wide-research",
};

// Schemes that links may open with the system's handler.
inline constexpr std::array<std::string_view, 4> EXTERNAL_LINK_SCHEMES = {"http", "https", "mailto",
                                                                          "tel"};

// The origin under which the window shell serves the program's own pages (the built-in start
// page): the custom scheme below with the host "localhost". The GTK backend registers this
// scheme; navigation_decision allows exactly this origin and no other "localhost".
inline constexpr std::string_view LOCAL_PAGE_SCHEME = "ovix-app";
inline constexpr std::string_view LOCAL_PAGE_HOST = "localhost";
inline constexpr std::string_view LOCAL_PAGE_ORIGIN = "ovix-app://localhost";

// PRODUCTION_ORIGIN parsed; it serializes as the origin followed by "/". A constant that does
// not parse is a defect of the build: the program stops with "valid production origin".
const url::Url& production_origin_url();

// The service origin as pages and records show it: PRODUCTION_ORIGIN's serialisation without
// the trailing "/" ("https://ovix.app").
std::string service_origin_text();

// Whether `origin` (a serialised origin, as the engine reports a caller) is the service origin /
// the built-in pages' origin.
bool is_service_origin(std::string_view origin);
bool is_local_page_origin(std::string_view origin);

// True for a public website route or any path below one (trailing "/" ignored, case-sensitive),
// compared as the service reads the path: percent-encoded letters, digits, "-", ".", "_" and "~"
// count as the characters they encode.
bool is_public_website_route(std::string_view path);

// The normalised in-app path (path, then "?query" and "#fragment" when present) of a text that
// starts with a single "/", stays on the service origin and is no public website route.
std::optional<std::string> to_in_app_path(std::string_view text);

// `path` joined to the service origin when to_in_app_path accepts it, else the service's "/".
url::Url app_url(std::string_view path);

// http, https, mailto or tel.
bool is_external_link_scheme(const url::Url& url);

// What a webview does with a navigation: load it, hand it to the system's handler, or nothing.
struct NavigationDecision {
  enum class Kind { Allow, OpenExternal, Block };

  Kind kind = Kind::Block;
  std::string external_url;  // OpenExternal only: the URL's serialization

  static NavigationDecision allow() { return {Kind::Allow, {}}; }
  static NavigationDecision open_external(std::string url) {
    return {Kind::OpenExternal, std::move(url)};
  }
  static NavigationDecision block() { return {Kind::Block, {}}; }

  // The answer to the webview: true lets it load the URL.
  bool loads_in_webview() const { return kind == Kind::Allow; }
  // The URL to open with the system's handler, if any.
  std::optional<std::string> url_to_open() const {
    return kind == Kind::OpenExternal ? std::optional<std::string>(external_url) : std::nullopt;
  }

  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

NavigationDecision navigation_decision(const url::Url& url);
// The webview's URL text: unparsable text is blocked.
NavigationDecision navigation_decision(std::string_view url_text);

// The new-window rule: the URL to open in the browser (external schemes only), or none. The
// new window itself is always refused.
std::optional<std::string> new_window_url_to_open(std::string_view url_text);

// The two webview handlers over any opener (a callable taking the URL text; its failures are the
// caller's to drop), so that the shell's handlers are one line each:
//   on_navigation_request: return handle_navigation_request(uri, opener);
//   on_new_window_request: handle_new_window_request(uri, opener); return refuse;
template <typename Open>
bool handle_navigation_request(std::string_view url_text, Open&& open) {
  const NavigationDecision decision = navigation_decision(url_text);
  if (auto external = decision.url_to_open()) open(*external);
  return decision.loads_in_webview();
}

template <typename Open>
void handle_new_window_request(std::string_view url_text, Open&& open) {
  if (auto external = new_window_url_to_open(url_text)) open(*external);
}

std::string_view to_string(NavigationDecision::Kind kind);

}  // namespace ovix::config
