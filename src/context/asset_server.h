#pragma once
// The asset server of the built-in pages: serves the page-asset table under the
// local origin "ovix-app://localhost", the start page for every path that names no asset, and
// every HTML page with the Content-Security-Policy header: the configured policy with the recorded
// script hash in "script-src" and a fresh style nonce per response in "style-src", the same nonce
// written into the page's style element.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "context/page_assets.h"

namespace ovix {

struct AppContext;

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type", "Content-Security-Policy", ...
  std::string body;
  std::string asset_key;                   // the asset that was served, e.g. "/index.html"
  std::optional<std::string> style_nonce;  // the decimal nonce of an HTML response

  // The value of the first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// The served policy: `policy` with "'self'" (when missing), then `script_hashes` added to
// "script-src", and "'nonce-<style_nonce>'" added to "style-src" (each directive is created when
// the policy lacks it). Directives keep their order; added ones come last.
std::string served_content_security_policy(std::string_view policy, std::span<const std::string> script_hashes,
                                           std::string_view style_nonce);

// Serves `request_path` (a path under the local origin, with or without query and fragment).
// Fails only when no random nonce can be had or an asset cannot be decompressed.
// `policy_changes_allowed` false serves HTML with the configured policy unchanged and no nonce.
Result<AssetResponse> serve_page_asset(const PageAssets& assets, std::string_view csp_policy,
                                       std::string_view request_path, bool policy_changes_allowed = true);
Result<AssetResponse> serve_page_asset(const AppContext& context, std::string_view request_path);

}  // namespace ovix
