// The asset server of the built-in pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "base/crypto.h"
#include "context/app_context.h"
#include "context/asset_server.h"
#include "support/embedded_context.h"

namespace ovix {
namespace {

// Serves the built-in pages from the shared embedded context and checks each response. HTML
// responses carry a Content-Security-Policy header with a fresh style nonce that also appears in
// the page body, plus the SHA-256 hash of the served script. Unknown paths fall back to the start
// page, the script is served without a policy, the page keeps inline styles and scripts out of its
// markup, and every stored asset decompresses to its recorded size. The last tests call the
// policy-editing function directly and the lower-level serve_page_asset overload, with editing off
// and with an empty asset table. The regex helpers pull the nonce out of the body and the header,
// and directive() splits the policy into its sources.
const AppContext& context() { return *ovix::testing::embedded_context(); }

AssetResponse serve(std::string_view path) {
  auto response = serve_page_asset(context(), path);
  EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error());
  return std::move(response).value();
}

std::string csp_of(const AssetResponse& r) { return r.header("Content-Security-Policy").value_or(""); }

std::string body_nonce(const std::string& body) {
  std::smatch m;
  static const std::regex style_nonce(R"re(<style nonce="([0-9]+)">)re");
  // An empty result when no nonced style tag is found makes the comparisons against the header
  // nonce fail.
  return std::regex_search(body, m, style_nonce) ? m[1].str() : "";
}

std::string header_nonce(const std::string& csp) {
  std::smatch m;
  static const std::regex nonce(R"('nonce-([0-9]+)')");
  return std::regex_search(csp, m, nonce) ? m[1].str() : "";
}

// The sources of one directive of a served policy.
std::vector<std::string> directive(const std::string& csp, std::string_view name) {
  // Directives are separated by ";", and within one directive the first word is its name and the
  // rest are sources. A missing directive gives an empty list, and a repeated one has its sources
  // joined.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < csp.size()) {
    std::size_t end = csp.find(';', start);
    if (end == std::string::npos) end = csp.size();
    std::istringstream in(csp.substr(start, end - start));
    std::string word;
    in >> word;
    if (word == name) {
      while (in >> word) out.push_back(word);
    }
    // Stepping past the semicolon; after the last directive this passes the end of the text and
    // ends the loop.
    start = end + 1;
  }
  return out;
}

TEST(AssetServer, EveryResponseGetsAFreshNonceThatTheBodyCarries) {
  const AssetResponse a = serve("/index.html");
  const AssetResponse b = serve("/index.html");
  const std::string na = header_nonce(csp_of(a));
  const std::string nb = header_nonce(csp_of(b));
  ASSERT_FALSE(na.empty());
  ASSERT_FALSE(nb.empty());
  EXPECT_NE(na, nb);
  EXPECT_EQ(body_nonce(a.body), na);
  EXPECT_EQ(body_nonce(b.body), nb);
  EXPECT_EQ(a.style_nonce, na);
  EXPECT_EQ(a.body.find(STYLE_NONCE_PLACEHOLDER), std::string::npos);
  // Many responses, no repeated nonce.
  std::set<std::string> seen;
  // 200 serves of the start page must give 200 distinct nonces.
  for (int i = 0; i < 200; ++i) seen.insert(header_nonce(csp_of(serve("/"))));
  EXPECT_EQ(seen.size(), 200u);
}

TEST(AssetServer, TheHeadersHashIsTheSha256OfTheServedScript) {
  const AssetResponse page = serve("/index.html");
  const AssetResponse script = serve("/assets/index-CmWoYyoe.js");
  const std::string expected = "'sha256-" + base64_encode(sha256(script.body)) + "'";
  EXPECT_EQ(expected.size(), 53u);
  const auto script_src = directive(csp_of(page), "script-src");
  ASSERT_FALSE(script_src.empty());
  EXPECT_EQ(script_src.front(), "'self'");
  EXPECT_NE(std::find(script_src.begin(), script_src.end(), expected), script_src.end()) << csp_of(page);
}

TEST(AssetServer, TheServedPolicyIsTheConfiguredOneWithHashAndNonce) {
  const AssetResponse page = serve("/index.html");
  const std::string csp = csp_of(page);
  // The style nonce must be set on an HTML response; the dereference relies on this.
  const std::string nonce = "'nonce-" + *page.style_nonce + "'";
  EXPECT_EQ(directive(csp, "default-src"), (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(directive(csp, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'", nonce}));
  // The configured "script-src 'self'" keeps its source, and the hash is appended after it.
  EXPECT_EQ(directive(csp, "script-src"),
            (std::vector<std::string>{"'self'", context().assets.csp_hashes().global_script_hashes.at(0)}));
  EXPECT_EQ(directive(csp, "img-src"), (std::vector<std::string>{"'self'", "data:"}));
  EXPECT_EQ(directive(csp, "connect-src"),
            (std::vector<std::string>{"'self'", OVIX_PRODUCTION_ORIGIN, "ipc:", "http://ipc.localhost"}));
}

TEST(AssetServer, UnknownPathsGetTheStartPageWithItsPolicy) {
  // Paths with queries, relative or unknown paths, and an encoded traversal all get the start page
  // with a policy and a matching nonce, never an error.
  for (const std::string_view path : {"", "/", "/nope", "/deep/path/x.png", "/index.html?offline=1&reason=x",
                                      "/assets/missing.js", "index.html", "/index", "/?x#y", "/%2e%2e/etc/passwd"}) {
    const AssetResponse r = serve(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.asset_key, "/index.html") << path;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << path;
    EXPECT_FALSE(header_nonce(csp_of(r)).empty()) << path;
    EXPECT_EQ(body_nonce(r.body), header_nonce(csp_of(r))) << path;
  }
  // A query never changes which asset is served.
  EXPECT_EQ(serve("/assets/index-CmWoYyoe.js?v=2").asset_key, "/assets/index-CmWoYyoe.js");
}

TEST(AssetServer, TheScriptGetsNoPolicy) {
  const AssetResponse r = serve("/assets/index-CmWoYyoe.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.header("Content-Security-Policy").has_value());
  EXPECT_EQ(r.header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(r.style_nonce.has_value());
  // The build step wrote the service origin into the script.
  EXPECT_NE(r.body.find("\"" OVIX_PRODUCTION_ORIGIN "\""), std::string::npos);
  EXPECT_EQ(r.body.find("__OVIX_SERVICE_ORIGIN__"), std::string::npos);
}

TEST(AssetServer, ThePageDeclaresUtf8AndUsesNoStyleAttributes) {
  const AssetResponse r = serve("/");
  EXPECT_NE(r.body.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(r.body.find("Starting Ovix\xE2\x80\xA6"), std::string::npos);  // U+2026 in UTF-8
  EXPECT_FALSE(std::regex_search(r.body, std::regex(R"(<[^>]*\sstyle\s*=)", std::regex::icase)));
  // Any script tag without a src attribute is an inline script, and the page must have none.
  EXPECT_FALSE(std::regex_search(r.body, std::regex(R"(<script(?![^>]*\ssrc=)[^>]*>)", std::regex::icase)));
  EXPECT_NE(r.body.find("<script type=\"module\" src=\"./assets/index-CmWoYyoe.js\"></script>"), std::string::npos);
  // The drag area carries the shell's drag-region marker; its app-region rule is in the style sheet.
  EXPECT_NE(r.body.find(R"(id="drag-area" class="drag-area" data-ovix-drag-region)"), std::string::npos);
  const auto style_end = r.body.find("</style>");
  const auto rule = r.body.find("-webkit-app-region: drag");
  EXPECT_NE(rule, std::string::npos);
  // The drag rule must come before the end of the style block; the check does not require it to
  // come after the block's opening tag.
  EXPECT_LT(rule, style_end);
  EXPECT_EQ(r.body.find(STYLE_NONCE_PLACEHOLDER), std::string::npos);
}

TEST(AssetServer, AssetsAreStoredCompressedAndServedWhole) {
  for (const PageAsset& asset : context().assets.assets()) {
    // Each stored asset is smaller compressed than its recorded size and decompresses to exactly
    // that many bytes.
    EXPECT_LT(asset.compressed.size(), asset.size) << asset.key;
    const auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.ok()) << asset.key;
    EXPECT_EQ(bytes->size(), asset.size);
  }
  EXPECT_EQ(context().assets.assets().size(), 2u);
}

TEST(AssetServer, PolicyEditing) {
  const std::vector<std::string> hashes = {"'sha256-abc'"};
  // A missing script-src is added as "'self'" plus the hashes, and a missing style-src gets the
  // nonce alone. Existing directives keep their sources and have these appended, and the
  // separators are rewritten as "; ".
  EXPECT_EQ(served_content_security_policy("default-src 'self'", hashes, "7"),
            "default-src 'self'; script-src 'self' 'sha256-abc'; style-src 'nonce-7'");
  EXPECT_EQ(served_content_security_policy("script-src https://x;style-src 'self'", hashes, "9"),
            "script-src https://x 'self' 'sha256-abc'; style-src 'self' 'nonce-9'");
}

TEST(AssetServer, WithoutPolicyChangesThePageIsServedWithTheConfiguredPolicy) {
  // With the final argument false, the configured policy is sent unchanged and no nonce is made.
  const auto r = serve_page_asset(context().assets, "default-src 'self'", "/", false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->header("Content-Security-Policy"), "default-src 'self'");
  EXPECT_FALSE(r->style_nonce.has_value());
}

TEST(AssetServer, AnEmptyTableAnswers404) {
  const PageAssets empty;
  // An empty table still gives a successful result, a 404 response, even for "/".
  const auto r = serve_page_asset(empty, "default-src 'self'", "/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
}

}  // namespace
}  // namespace ovix
