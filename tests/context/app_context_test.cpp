// The application context: its data, its failure paths and the context thread.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "context/app_context.h"
#include "context/capabilities.h"
#include "context/command_access.h"

namespace ovix {
namespace {

// Builds the application context from the embedded page assets and sources, and checks its
// identity, security policy, plugin settings, updater public key and asset table, along with the
// SemVer parser and the derivation of the app identifier. It then edits copies of the embedded
// sources one field at a time to show that each bad capability, permission, window pattern or
// remote URL fails the build, both directly and on the context thread, and that
// build_app_context_or_exit ends the process with code 101. The last tests pin down the glob rules
// for window labels, the remote URL patterns and the local-caller test. DEFAULT_ORIGIN gates
// checks whose expected values are derived from the build's production origin.
const bool DEFAULT_ORIGIN = std::string_view(OVIX_PRODUCTION_ORIGIN) == "https://ovix.app";

AppContext built() {
  auto ctx = build_app_context(embedded_page_assets());
  // The condition keeps error() from being called on a successful result; on failure the message
  // names the cause.
  EXPECT_TRUE(ctx.ok()) << (ctx.ok() ? "" : ctx.error());
  return std::move(ctx).value();
}

TEST(AppContext, IdentityAndVersion) {
  const AppContext ctx = built();
  EXPECT_EQ(ctx.config.product_name, "Ovix");
  EXPECT_EQ(ctx.config.version, "0.1.0");
  EXPECT_EQ(ctx.version_text(), "0.1.0");
  EXPECT_EQ(ctx.package.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx.package.name, "Ovix");
  EXPECT_EQ(ctx.package.authors, "Ovix");
  EXPECT_EQ(ctx.package.description, "Native desktop application for Ovix AI search and research");
  EXPECT_EQ(ctx.package.package_name, "ovix-desktop");
  EXPECT_TRUE(ctx.config.windows.empty());
  EXPECT_EQ(ctx.config.frontend_dist, "../dist");
  EXPECT_EQ(ctx.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_FALSE(ctx.config.security.dangerous_disable_asset_csp_modification);
  EXPECT_EQ(ctx.config.security.capabilities, (std::vector<std::string>{"boot", "main", "notch", "overlay"}));
  // The identifier is derived from the origin's host (see IdentifierReversesTheServiceHost), so
  // its literal value is only known for the default origin.
  if (DEFAULT_ORIGIN) {
    EXPECT_EQ(ctx.config.identifier, "app.ovix.desktop");
  }
}

TEST(AppContext, ContentSecurityPolicyText) {
  const AppContext ctx = built();
  // The macro is spliced into the literal, so connect-src always names whichever production origin
  // the build uses.
  EXPECT_EQ(ctx.config.security.csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
            "connect-src 'self' " OVIX_PRODUCTION_ORIGIN " ipc: http://ipc.localhost");
}

TEST(AppContext, FacilitySettings) {
  const AppContext ctx = built();
  const auto& plugins = ctx.config.plugins;
  std::vector<std::string> names;
  for (const auto& [name, value] : plugins.items()) names.push_back(name);
  // The full key list is compared, so an added or removed plugin section fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"deep-link", "updater"}));
  EXPECT_EQ(plugins["deep-link"].dump(), R"({"desktop":{"schemes":["ovix"]}})");
  const auto& updater = plugins["updater"];
  std::vector<std::string> keys;
  for (const auto& [name, value] : updater.items()) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion", "windows"}));
  ASSERT_EQ(updater["endpoints"].size(), 2u);
  // The doubled braces are part of the stored endpoint text.
  EXPECT_EQ(updater["endpoints"][0].get<std::string>(), OVIX_PRODUCTION_ORIGIN
            "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}");
  const std::string second = updater["endpoints"][1].get<std::string>();
  // Only the scheme and the suffix of the second endpoint are fixed here.
  EXPECT_TRUE(second.starts_with("https://")) << second;
  EXPECT_TRUE(second.ends_with("/desktop/latest.json")) << second;
  EXPECT_EQ(updater["requireSignedVersion"], true);
  EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");

  // The public key: 152 base64 characters of a minisign public key file (comment line, key line).
  const std::string pubkey = updater["pubkey"].get<std::string>();
  // 152 base64 characters with no padding decode to 152 / 4 * 3 = 114 bytes, the size the next
  // assertion expects from EVP_DecodeBlock.
  ASSERT_EQ(pubkey.size(), 152u);
  unsigned char decoded[152] = {};
  const int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(pubkey.data()), 152);
  ASSERT_EQ(n, 114);
  const std::string file(reinterpret_cast<const char*>(decoded), 114);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key: ")) << file;
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // The key line is everything after the first newline of the decoded file.
  const std::string key_line = file.substr(newline + 1);
  ASSERT_EQ(key_line.size(), 57u);  // 56 base64 characters of "Ed" + key id + 32-byte key, then "\n"
  unsigned char key[64] = {};
  // 56 base64 characters decode to 56 / 4 * 3 = 42 bytes, which is 2 for "Ed", 8 for the key id
  // and 32 for the key; the 64-byte buffer leaves room for all of them.
  ASSERT_EQ(EVP_DecodeBlock(key, reinterpret_cast<const unsigned char*>(key_line.data()), 56), 42);
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
}

TEST(AppContext, PageAssetsAndPermissionAuthority) {
  const AppContext ctx = built();
  EXPECT_NE(ctx.assets.find("/index.html"), nullptr);
  EXPECT_NE(ctx.assets.find("/assets/index-CmWoYyoe.js"), nullptr);
  // The hash text is 53 characters: "'sha256-" (8), 44 base64 characters for the 32-byte digest,
  // and the closing quote (1).
  EXPECT_EQ(ctx.assets.csp_hashes().global_script_hashes.size(), 1u);
  EXPECT_EQ(ctx.assets.csp_hashes().global_script_hashes[0].size(), 53u);
  // Each capability permission is resolved against these manifests while the context is built.
  EXPECT_TRUE(ctx.command_access.permission_manifests.contains("__app-acl__"));
  EXPECT_TRUE(ctx.command_access.permission_manifests.contains("core:window"));
  EXPECT_TRUE(ctx.command_access.permission_manifests.contains("core:event"));
}

TEST(SemVer, ParsesAndWritesBack) {
  for (const std::string_view text : {"0.1.0", "1.2.3", "10.20.30-rc.1+build.5", "1.0.0-alpha-1"}) {
    const auto v = SemVer::parse(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  // Rejected forms include missing or extra components, leading zeros in a number or a numeric
  // pre-release, an empty pre-release and non-numeric components.
  for (const std::string_view text : {"", "1", "1.2", "01.2.3", "1.2.3-", "1.2.3-01", "a.b.c", "1.2.3.4"}) {
    EXPECT_FALSE(SemVer::parse(text).ok()) << text;
  }
}

TEST(AppContext, IdentifierReversesTheServiceHost) {
  EXPECT_EQ(app_identifier("https://ovix.app"), "app.ovix.desktop");
  // The host labels are reversed, the port is dropped and ".desktop" is appended:
  // "a.b.example.com:8443" gives "com.example.b.a.desktop".
  EXPECT_EQ(app_identifier("https://a.b.example.com:8443"), "com.example.b.a.desktop");
}

// ---- failure paths -----------------------------------------------------------------------------

ContextSources with_missing_permission() {
  // Capability index 1 is the one named "main", which the build error is expected to mention.
  ContextSources sources = ContextSources::embedded();
  sources.capabilities[1].permissions.push_back("allow-does-not-exist");
  return sources;
}

TEST(AppContextFailures, ACapabilityNamingAMissingIdentifierFailsTheBuild) {
  const auto ctx = build_app_context(embedded_page_assets(), with_missing_permission());
  ASSERT_FALSE(ctx.ok());
  EXPECT_NE(ctx.error().find("allow-does-not-exist"), std::string::npos) << ctx.error();
  EXPECT_NE(ctx.error().find("main"), std::string::npos) << ctx.error();

  ContextSources bad_table = ContextSources::embedded();
  // A three-part identifier that names no known permission table fails the build too.
  bad_table.capabilities[0].permissions.push_back("core:nowhere:allow-x");
  EXPECT_FALSE(build_app_context(embedded_page_assets(), bad_table).ok());

  ContextSources missing_cap = ContextSources::embedded();
  // A capability reference with no capability behind it fails, and the error names the reference.
  missing_cap.capability_refs.push_back("extra");
  const auto no_cap = build_app_context(embedded_page_assets(), missing_cap);
  ASSERT_FALSE(no_cap.ok());
  EXPECT_NE(no_cap.error().find("extra"), std::string::npos);

  ContextSources bad_pattern = ContextSources::embedded();
  // An unclosed bracket fails label compilation, as the LabelPattern test shows.
  bad_pattern.capabilities[2].windows.push_back("notch[");
  EXPECT_FALSE(build_app_context(embedded_page_assets(), bad_pattern).ok());

  ContextSources bad_url = ContextSources::embedded();
  // A wildcard host is refused by RemoteUrlPattern::compile, so the whole build fails.
  bad_url.capabilities[3].remote_urls = {"https://*.ovix.app/*"};
  EXPECT_FALSE(build_app_context(embedded_page_assets(), bad_url).ok());
}

TEST(AppContextFailures, TheThreadReportsABuildFailure) {
  const auto ctx = build_app_context_on_thread(embedded_page_assets(), with_missing_permission());
  ASSERT_FALSE(ctx.ok());
  // The thread wraps the build error behind a fixed prefix.
  EXPECT_TRUE(ctx.error().starts_with("the generated application context failed during creation: ")) << ctx.error();
}

TEST(AppContextFailures, TheThreadBuildsTheContext) {
  const ContextSources sources = ContextSources::embedded();
  const auto ctx = build_app_context_on_thread(embedded_page_assets(), sources);
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->version_text(), "0.1.0");
  // Each command key in the access table counts once toward this total.
  EXPECT_EQ(ctx->command_access.allowed.size(), 45u)
      << "keys in the command table, as in CommandAccessMatrix: a new command adds one to this count";
}

TEST(AppContextDeathTest, AFailedBuildWritesOneLineAndExits101) {
  // The threadsafe style re-executes the test binary, so the death statement runs alone in a fresh
  // child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const ContextSources sources = with_missing_permission();
        build_app_context_or_exit(embedded_page_assets(), sources);
      },
      ::testing::ExitedWithCode(101),
      "the generated application context failed during creation: .*allow-does-not-exist");
}

TEST(AppContextDeathTest, AThreadThatCannotBeMadeExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const ContextSources sources = ContextSources::embedded();
        build_app_context_or_exit(embedded_page_assets(), sources, static_cast<std::size_t>(-1) / 2);
      },
      ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack");
}

// ---- label and URL patterns --------------------------------------------------------------------

TEST(LabelPattern, WholeLabelCaseSensitiveGlob) {
  // A label pattern matches whole labels case-sensitively: "*" matches any run, including an empty
  // one ("window-" matches "window-*"), "?" matches exactly one character, and brackets match a
  // set or range, negated by a leading "!", with a "]" in first place taken literally. An unclosed
  // bracket or a reversed range is refused at compile time.
  const auto main = LabelPattern::compile("main").value();
  EXPECT_TRUE(main.matches("main"));
  for (const auto* l : {"Main", "main2", "xmain", "", "mai"}) EXPECT_FALSE(main.matches(l)) << l;
  const auto secondary = LabelPattern::compile("window-*").value();
  for (const auto* l : {"window-", "window-1", "window-123", "window-abc-def"}) EXPECT_TRUE(secondary.matches(l)) << l;
  for (const auto* l : {"window", "Window-1", "WINDOW-1", "xwindow-1", "window_1"})
    EXPECT_FALSE(secondary.matches(l)) << l;
  const auto one = LabelPattern::compile("w?n").value();
  EXPECT_TRUE(one.matches("win"));
  EXPECT_FALSE(one.matches("wn"));
  const auto set = LabelPattern::compile("window-[0-9]").value();
  EXPECT_TRUE(set.matches("window-7"));
  EXPECT_FALSE(set.matches("window-a"));
  const auto negated = LabelPattern::compile("[!a-c]x").value();
  EXPECT_TRUE(negated.matches("dx"));
  EXPECT_FALSE(negated.matches("bx"));
  const auto literal_bracket = LabelPattern::compile("[]]").value();
  EXPECT_TRUE(literal_bracket.matches("]"));
  const auto stars = LabelPattern::compile("*a*b*").value();
  EXPECT_TRUE(stars.matches("xxaxxbxx"));
  EXPECT_FALSE(stars.matches("xxbxxaxx"));
  EXPECT_FALSE(LabelPattern::compile("main[").ok());
  EXPECT_FALSE(LabelPattern::compile("[z-a]").ok());
}

TEST(RemoteUrlPattern, ServiceOriginPattern) {
  // Matching compares the parsed URL: the host case-insensitively, an explicit default port equal
  // to none, credentials ignored. A trailing-dot host, another port, scheme or subdomain, and text
  // that does not parse all fail. Patterns with no scheme, wildcard hosts, named parameters, a
  // query, regex groups or an empty host are refused at compile time.
  const auto p = RemoteUrlPattern::compile("https://ovix.app/*").value();
  for (const auto* u : {"https://ovix.app", "https://ovix.app/", "https://ovix.app/a/b?c=d#e", "https://OVIX.APP:443/x",
                        "https://user:pw@ovix.app/"}) {
    EXPECT_TRUE(p.matches(u)) << u;
  }
  for (const auto* u :
       {"http://ovix.app/", "https://ovix.app:444/", "https://www.ovix.app/", "https://ovix.app.evil/",
        "https://ovix.app./", "https://evilovix.app/", "wss://ovix.app/", "ovix-app://localhost/", "", "not a url"}) {
    EXPECT_FALSE(p.matches(u)) << u;
  }
  const auto path = RemoteUrlPattern::compile("https://ovix.app/desktop/*").value();
  EXPECT_TRUE(path.matches("https://ovix.app/desktop/notch"));
  EXPECT_FALSE(path.matches("https://ovix.app/other"));
  for (const auto* t : {"ovix.app/*", "https://*.ovix.app/*", "https://ovix.app/:id", "https://ovix.app/*?q=1",
                        "https://ovix.app/(a|b)", "https:///*"}) {
    EXPECT_FALSE(RemoteUrlPattern::compile(t).ok()) << t;
  }
}

TEST(PageCaller, LocalOnlyForTheLocalOrigin) {
  // Only the exact local origin with no port counts as local; an opaque "null" origin does not.
  EXPECT_TRUE(PageCaller::from_url("ovix-app://localhost").is_local());
  EXPECT_TRUE(PageCaller::from_url("ovix-app://localhost/index.html?offline=1").is_local());
  EXPECT_FALSE(PageCaller::from_url("ovix-app://localhost:8080/").is_local());
  EXPECT_FALSE(PageCaller::from_url("ovix-app://other/").is_local());
  EXPECT_FALSE(PageCaller::from_url("http://localhost/").is_local());
  EXPECT_FALSE(PageCaller::from_url("null").is_local());
}

}  // namespace
}  // namespace ovix
