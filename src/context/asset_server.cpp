/*
 * Serves the built-in page assets and, for HTML pages only, rewrites the Content-Security-Policy
 * for each response. A path resolves to an asset, which is decompressed and gets a Content-Type
 * header. For HTML, a random nonce replaces the style placeholder in the body, and the script
 * hashes recorded for all pages and for this page are gathered. The configured policy is then
 * parsed into directives, extended and written out again.
 */
#include "context/asset_server.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/format.h"
#include "context/app_context.h"

namespace ovix {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits on ';' and then on ASCII whitespace; the first word is the directive name and the rest
// are its sources. Parts with no word (an empty policy, "a;;b", a trailing ';') give no directive,
// and a repeated name stays a separate entry. The loop runs while start <= size so the text after
// the last ';' is read too.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    const std::string_view part = policy.substr(start, end - start);
    Directive directive;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && (part[i] == ' ' || part[i] == '\t' || part[i] == '\n' || part[i] == '\r')) ++i;
      std::size_t j = i;
      while (j < part.size() && !(part[j] == ' ' || part[j] == '\t' || part[j] == '\n' || part[j] == '\r')) ++j;
      if (j > i) {
        if (directive.name.empty()) {
          directive.name = std::string(part.substr(i, j - i));
        } else {
          directive.sources.emplace_back(part.substr(i, j - i));
        }
      }
      i = j;
    }
    if (!directive.name.empty()) directives.push_back(std::move(directive));
    start = end + 1;
  }
  return directives;
}

// Finds the first directive with exactly this name (case-sensitive), or appends an empty one at
// the end. Appending can move the vector's elements, so a reference returned by an earlier call
// must not be used after a later call.
Directive& directive_named(std::vector<Directive>& directives, std::string_view name) {
  const auto it =
      std::find_if(directives.begin(), directives.end(), [name](const Directive& d) { return d.name == name; });
  if (it != directives.end()) return *it;
  directives.push_back(Directive{std::string(name), {}});
  return directives.back();
}

void add_source(Directive& directive, std::string source) {
  if (std::find(directive.sources.begin(), directive.sources.end(), source) == directive.sources.end()) {
    directive.sources.push_back(std::move(source));
  }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::optional<std::string> AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::string served_content_security_policy(std::string_view policy, std::span<const std::string> script_hashes,
                                           std::string_view style_nonce) {
  std::vector<Directive> directives = parse_policy(policy);
  // Example: policy "default-src 'self'; script-src x" with hashes {h} and nonce 42 becomes
  // "default-src 'self'; script-src x 'self' h; style-src 'nonce-42'".
  Directive& script_src = directive_named(directives, "script-src");
  add_source(script_src, "'self'");
  for (const std::string& hash : script_hashes) add_source(script_src, hash);
  // Looked up only after every script-src edit, because this call may append a directive and leave
  // `script_src` dangling.
  Directive& style_src = directive_named(directives, "style-src");
  add_source(style_src, format("'nonce-{}'", style_nonce));

  std::string out;
  for (const Directive& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) out += " " + source;
  }
  return out;
}

Result<AssetResponse> serve_page_asset(const PageAssets& assets, std::string_view csp_policy,
                                       std::string_view request_path, bool policy_changes_allowed) {
  const PageAsset* asset = assets.resolve(request_path);
  // An unresolved path gets a 404 with an empty body, a plain-text Content-Type, no asset key and
  // no policy header.
  if (asset == nullptr) {
    AssetResponse missing;
    missing.status = 404;
    missing.mime_type = "text/plain; charset=utf-8";
    missing.headers = {{"Content-Type", missing.mime_type}};
    return missing;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes.ok()) return Failure{bytes.error()};

  AssetResponse response;
  response.asset_key = std::string(asset->key);
  response.mime_type = std::string(asset->mime_type);
  response.headers.emplace_back("Content-Type", response.mime_type);
  response.body = std::move(bytes).value();
  if (!asset->is_html()) return response;

  std::string policy(csp_policy);
  if (policy_changes_allowed) {
    // Each HTML response gets a fresh nonce; if no random value can be had, the request fails.
    const auto nonce = random_u64();
    if (!nonce.ok()) return Failure{format("no style nonce for {}: {}", asset->key, nonce.error())};
    response.style_nonce = std::to_string(nonce.value());
    response.body = replace_all(std::move(response.body), STYLE_NONCE_PLACEHOLDER, *response.style_nonce);

    const CspHashes& record = assets.csp_hashes();
    std::vector<std::string> hashes = record.global_script_hashes;
    if (const auto page = record.page_script_hashes.find(asset->key); page != record.page_script_hashes.end()) {
      hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    }
    policy = served_content_security_policy(csp_policy, hashes, *response.style_nonce);
  }
  // With changes allowed the policy always has a script-src, so it is never empty; otherwise an
  // empty configured policy leaves the header out.
  if (!policy.empty()) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  return response;
}

Result<AssetResponse> serve_page_asset(const AppContext& context, std::string_view request_path) {
  return serve_page_asset(context.assets, context.config.security.csp, request_path,
                          !context.config.security.dangerous_disable_asset_csp_modification);
}

}  // namespace ovix
