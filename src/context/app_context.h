#pragma once
// The application context: the program's build-time configuration as one immutable
// record, built once per process on a thread of its own before the application is assembled.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "context/capabilities.h"
#include "context/command_access.h"
#include "context/page_assets.h"

namespace ovix {

inline constexpr std::string_view PRODUCT_NAME = "Ovix";
inline constexpr std::string_view APP_VERSION = "0.1.0";
inline constexpr std::string_view PACKAGE_NAME = "ovix-desktop";
inline constexpr std::string_view APP_DESCRIPTION = "Native desktop application for Ovix AI search and research";

// The public half of our own update-signing key pair (a minisign public key file, base64-encoded:
// 152 characters). The private half is not kept in the repository. Nothing reads it while updates
// are switched off.
inline constexpr std::string_view UPDATER_PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IENFQjg0REQzNDQ3QjhBODEKUldTQmludEUwMDI0empJWUpqV2J5V2N3"
    "V0JoNEJtVkk5cmhvWExId0FYSE5ndkJON2c4OEdaUEgK";

// A semantic version (major.minor.patch[-pre][+build]).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct SecurityConfig {
  std::string csp;                                        // the content security policy text
  bool dangerous_disable_asset_csp_modification = false;  // false: the asset server may add nonces/hashes
  std::vector<std::string> capabilities;                  // capability references, in order
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;            // e.g. "app.ovix.desktop": names the data and log folders
  std::vector<std::string> windows;  // none declared: the program creates every window itself
  SecurityConfig security;
  std::string frontend_dist;  // "../dist" (build time only)
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins;  // facility settings: "deep-link", then "updater"
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  PageAssets assets;
  std::vector<std::uint8_t> default_window_icon_png;  // empty: no default window icon
  CommandAccessTable command_access;                  // the permission authority, with its manifests

  // The package version as text ("0.1.0").
  std::string version_text() const { return package.version.to_string(); }
};

// What the context is built from. `embedded()` is the program's own data; tests swap parts.
struct ContextSources {
  std::string service_origin;                // e.g. "https://ovix.app"
  std::vector<std::string> capability_refs;  // "boot", "main", "notch", "overlay"
  std::vector<Capability> capabilities;      // the definitions the references name

  static ContextSources embedded();
};

// The policy text for a service origin: its five directives.
std::string content_security_policy(std::string_view service_origin);
// The identifier: the service host's labels in reverse order followed by ".desktop".
std::string app_identifier(std::string_view service_origin);
// The facility settings: {"deep-link": {...}, "updater": {...}} in that order.
nlohmann::ordered_json facility_settings(std::string_view service_origin);

// Builds the complete context. Fails when a capability reference or a
// permission reference names nothing, or a pattern does not compile.
Result<AppContext> build_app_context(PageAssets assets, const ContextSources& sources);
Result<AppContext> build_app_context(PageAssets assets);

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = std::size_t{8} * 1024 * 1024;

// Runs `build_app_context` on a thread of its own ("ovix-context") with a stack of `stack_size`
// bytes and waits for it. Failures: "unable to create thread with 8MiB stack: {}" when the thread
// cannot be made; "the generated application context failed during creation: {}" when building
// fails (an exception in the builder counts as failing).
Result<AppContext> build_app_context_on_thread(PageAssets assets, const ContextSources& sources,
                                               std::size_t stack_size = CONTEXT_THREAD_STACK_SIZE);

// Start-up's context step: builds the context from the embedded assets on its thread; on any
// failure writes one line to standard error and ends the process at once with `kStartFailedExitCode`.
AppContext build_app_context_or_exit();
AppContext build_app_context_or_exit(PageAssets assets, const ContextSources& sources,
                                     std::size_t stack_size = CONTEXT_THREAD_STACK_SIZE);

}  // namespace ovix
