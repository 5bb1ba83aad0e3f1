/*
 * Keeps the page asset table sorted by key so lookups can binary-search it, maps a request path to
 * the asset served for it, and inflates an asset's Brotli bytes into a buffer of its recorded
 * size; construction sorts once, and find and resolve both rely on that order.
 */
#include "context/page_assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "base/format.h"

namespace ovix {

PageAssets::PageAssets(std::vector<PageAsset> assets, CspHashes hashes)
    : assets_(std::move(assets)), hashes_(std::move(hashes)) {
  // The lower_bound in find is only valid on this key order.
  std::sort(assets_.begin(), assets_.end(), [](const PageAsset& a, const PageAsset& b) { return a.key < b.key; });
}

const PageAsset* PageAssets::find(std::string_view key) const {
  const auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                                   [](const PageAsset& a, std::string_view k) { return a.key < k; });
  return it != assets_.end() && it->key == key ? &*it : nullptr;
}

const PageAsset* PageAssets::resolve(std::string_view request_path) const {
  std::string_view path = request_path;
  if (const auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  std::string key;
  if (path.empty()) {
    key = "/index.html";
  } else {
    if (path.front() != '/') key.push_back('/');
    key.append(path);
  }
  if (const PageAsset* a = find(key)) return a;
  if (const PageAsset* a = find(key + ".html")) return a;
  // Traced: "/docs?x=1" tries "/docs", "/docs.html", "/docs/index.html", then falls back to
  // "/index.html"; "docs/" becomes "/docs/" and tries "/docs/index.html" as its third key.
  if (const PageAsset* a = find(key + (key.ends_with('/') ? "index.html" : "/index.html"))) return a;
  return find("/index.html");
}

Result<std::string> decompress_asset(const PageAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                                             reinterpret_cast<std::uint8_t*>(out.data()));
  // The buffer is exactly the recorded size, so a stream needing more room fails here instead of
  // growing.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return Failure{format("page asset {} could not be decompressed", asset.key)};
  }
  return out;
}

}  // namespace ovix
