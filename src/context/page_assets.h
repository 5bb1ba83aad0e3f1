#pragma once
// The built-in page assets: a constant table from asset key ("/index.html") to the
// file's bytes, stored Brotli-compressed (RFC 7932, 22-bit window) and served decompressed, with
// the content-security hash record. The table itself is generated at build time from dist/.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovix {

struct PageAsset {
  std::string_view key;        // "/index.html", "/assets/index-CmWoYyoe.js"
  std::string_view mime_type;  // "text/html; charset=utf-8", ...
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // decompressed size in bytes

  bool is_html() const { return mime_type.starts_with("text/html"); }
};

// The placeholder that stands as the style element's nonce attribute in every HTML page; the
// asset server replaces it by a fresh nonce per response.
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__OVIX_STYLE_NONCE__";

struct CspHashes {
  // Added to "script-src" of every HTML page: "'sha256-<44 base64 characters>'" per script asset.
  std::vector<std::string> global_script_hashes;
  // Per HTML page: hashes of its inline scripts (none: the pages have no inline script).
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;
};

class PageAssets {
 public:
  PageAssets() = default;
  PageAssets(std::vector<PageAsset> assets, CspHashes hashes);

  // The asset stored under exactly this key.
  const PageAsset* find(std::string_view key) const;
  // The served asset for a request path: the path without query and fragment (empty
  // means "index.html"), looked up as the key itself, the key followed by ".html", by
  // "/index.html", then "/index.html" itself. None only when the table has no "/index.html".
  const PageAsset* resolve(std::string_view request_path) const;

  const std::vector<PageAsset>& assets() const { return assets_; }
  const CspHashes& csp_hashes() const { return hashes_; }

 private:
  std::vector<PageAsset> assets_;  // ordered by key
  CspHashes hashes_;
};

// The page assets compiled into this program from dist/ (generated source).
PageAssets embedded_page_assets();

// The Brotli-decompressed bytes of an asset; fails on a corrupt stream or a size mismatch.
Result<std::string> decompress_asset(const PageAsset& asset);

// The embedded application icon (PNG bytes) when the build found one, else empty.
std::span<const std::uint8_t> embedded_window_icon_png();

}  // namespace ovix
