#pragma once
// The program's capabilities: named grants of permissions to page callers. This is the
// one source of truth from which the resolved command table is built.
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

struct Capability {
  std::string identifier;
  // Caller contexts: the built-in pages (local) and/or remote pages whose URL matches one of the
  // URL patterns (URL Pattern text, e.g. "https://ovix.app/*").
  bool local = false;
  std::vector<std::string> remote_urls;
  // Label patterns ("main", "window-*") of the windows / webviews whose pages are covered.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  // Permission references: "allow-boot-connect" (the program's own table) or
  // "core:window:allow-close" (a table of the window shell).
  std::vector<std::string> permissions;
};

// The capability identifiers the application context switches on, in this order.
inline constexpr std::string_view CAPABILITY_BOOT = "boot";
inline constexpr std::string_view CAPABILITY_MAIN = "main";
inline constexpr std::string_view CAPABILITY_NOTCH = "notch";
inline constexpr std::string_view CAPABILITY_OVERLAY = "overlay";

// The four capabilities "boot", "main", "notch", "overlay" (in that order); the remote ones cover
// `service_origin` followed by "/*".
std::vector<Capability> default_capabilities(std::string_view service_origin);

}  // namespace ovix
