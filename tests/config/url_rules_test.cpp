// The URL rules, one table per rule. Service URLs are written with "{origin}"
// and friends so that the tables hold for any OVIX_PRODUCTION_ORIGIN a test build points at.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/url_rules.h"

namespace ovix::config {
namespace {

// Checks the URL rules against one table per rule: which paths count as public website routes,
// which texts become in-app paths, how app URLs are built on the service origin, which link
// schemes may open externally, and whether a navigation is allowed, blocked or handed to the
// system opener. Table entries are written with placeholders that expand() fills in from the
// build's production origin, so the same tables hold for an http or an https origin on any host.
// The navigation tests also check that the text and parsed-URL forms of navigation_decision agree,
// and that the request handlers call their opener callbacks exactly as the pure decision functions
// predict.
const url::Url& service() { return production_origin_url(); }

// "{origin}": the service origin; "{host}": its host; "{origin-explicit-port}": the origin with
// its port written out; "{origin-other-scheme}": the same host over the other of http/https.
std::string expand(std::string text) {
  const std::string host = service().hostname();
  // Any scheme other than "https" maps to "https"; the ProductionOrigin test confirms the scheme
  // is always one of the two.
  const std::string other_scheme = service().scheme() == "https" ? "http" : "https";
  const std::pair<std::string, std::string> substitutions[] = {
      {"{origin-explicit-port}",
       service().scheme() + "://" + host + ":" + std::to_string(*service().port_or_default())},
      {"{origin-other-scheme}", other_scheme + "://" + host},
      {"{origin}", std::string(PRODUCTION_ORIGIN)},
      {"{host}", host},
  };
  for (const auto& [key, value] : substitutions) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      // Resuming the search after the inserted value means text produced by a substitution is
      // never rescanned, so a value that happened to contain a key could not loop forever.
      at += value.size();
    }
  }
  return text;
}

TEST(ProductionOrigin, ParsesAsAnOriginWithRootPath) {
  // The parser adds the root path, so href ends in "/" while the serialized origin does not; the
  // constant therefore has no trailing slash and no written default port.
  EXPECT_EQ(service().href(), std::string(PRODUCTION_ORIGIN) + "/");
  EXPECT_EQ(service().origin().serialize(), PRODUCTION_ORIGIN);
  EXPECT_EQ(service().path(), "/");
  EXPECT_FALSE(service().query());
  EXPECT_FALSE(service().fragment());
  EXPECT_FALSE(service().includes_credentials());
  // expand() relies on this: it only knows how to swap http and https.
  EXPECT_TRUE(service().scheme() == "https" || service().scheme() == "http");
}

struct RouteCase {
  const char* path;
  bool is_public;
};

// A path counts as public only when its first segment equals a listed route exactly and
// case-sensitively, after percent-escapes of unreserved characters are decoded once;
// "/pricing/team" matches, "/pricingx" and "/x/pricing" do not. Escapes that are incomplete, as in
// "/pricing%7", or that decode to a "/" make the path not public.
TEST(UrlRules, IsPublicWebsiteRoute) {
  const RouteCase cases[] = {
      {"/pricing", true},
      {"/pricing/", true},
      {"/pricing///", true},
      {"/pricing/team", true},
      {"/about", true},
      {"/wide-research/x/y", true},
      {"/for", true},
      {"/pricingx", false},
      {"/Pricing", false},
      {"/fort", false},
      {"/", false},
      {"", false},
      {"///", false},
      {"/library", false},
      {"pricing", false},
      {"/x/pricing", false},
      // Encoded unreserved characters read as the service reads them, hex digits in either case.
      {"/%70ricing", true},
      {"/%70RICING", false},
      {"/pricin%67/", true},
      {"/%70%72%69%63%69%6E%67", true},
      {"/%70%72%69%63%69%6e%67/team", true},
      {"/wide%2Dresearch", true},
      {"/wide%2dresearch", true},
      {"/%50ricing", false},       // "P": case still counts
      {"/pricing%2Fteam", false},  // an encoded "/" is no separator
      {"/pricing%2F", false},
      {"/%2570ricing", false},  // decoded once, as the service does
      {"/%7ricing", false},
      {"/pricing%", false},
      {"/pricing%7", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_website_route(c.path), c.is_public) << c.path;
  // Every entry of the route table must pass both bare and with a subpath, which keeps the table
  // and the matcher in step when a route is added.
  for (std::string_view route : PUBLIC_WEBSITE_ROUTES) {
    EXPECT_TRUE(is_public_website_route(route)) << route;
    EXPECT_TRUE(is_public_website_route(std::string(route) + "/sub")) << route;
  }
}

struct InAppCase {
  const char* text;
  std::optional<std::string> path;  // none: refused
};

// to_in_app_path returns the normalized path, query and fragment of a rooted same-origin path,
// with dot segments resolved and spaces and non-ASCII bytes percent-encoded. It refuses absolute
// or protocol-relative text, unrooted text, and any path whose resolved, once-decoded form is a
// public website route. "/..//x" is refused because resolving ".." at the root leaves "//x", which
// would read as a host. "/%2570ricing" is kept: one decoding gives the literal "%70ricing", not a
// route.
TEST(UrlRules, ToInAppPath) {
  const InAppCase cases[] = {
      {"/", "/"},
      {"/library", "/library"},
      {"/search?q=1#top", "/search?q=1#top"},
      {"/a/../b", "/b"},
      {"/a/./b/%2e%2e/c", "/a/c"},
      {"/x?", "/x?"},
      {"/x#", "/x#"},
      {"/x?#", "/x?#"},
      {"/a b?c d#e f", "/a%20b?c%20d#e%20f"},
      {"/caf\xC3\xA9", "/caf%C3%A9"},
      {"/pricingx", "/pricingx"},
      {"/Pricing", "/Pricing"},
      {"/..//x", std::nullopt},
      {"//evil.example/x", std::nullopt},
      {"/\\evil.example/x", std::nullopt},
      {"https://evil.example/x", std::nullopt},
      {"{origin}/library", std::nullopt},
      {"", std::nullopt},
      {"library", std::nullopt},
      {"?q=1", std::nullopt},
      {"/about", std::nullopt},
      {"/about/team?x=1", std::nullopt},
      {"/pricing/", std::nullopt},
      {"/a/../pricing", std::nullopt},
      {"/%70ricing", std::nullopt},
      {"/%61bout/team", std::nullopt},
      {"/x/%2e%2e/%70ricing", std::nullopt},
      {"/%2570ricing", "/%2570ricing"},
  };
  for (const auto& c : cases) {
    // Expanding first turns "{origin}/library" into an absolute URL, which is refused even though
    // it names the service itself.
    const std::string text = expand(c.text);
    EXPECT_EQ(to_in_app_path(text), c.path) << text;
  }
}

struct AppUrlCase {
  const char* path;
  const char* href;
};

// app_url joins an accepted in-app path onto the service origin; every refused path, whether a
// public route, unrooted, empty or pointing off-origin, falls back to the service root.
TEST(UrlRules, AppUrl) {
  const AppUrlCase cases[] = {
      {"/", "{origin}/"},
      {"/desktop/notch", "{origin}/desktop/notch"},
      {"/search?q=a b", "{origin}/search?q=a%20b"},
      {"/chat#m1", "{origin}/chat#m1"},
      {"/pricing", "{origin}/"},
      {"/about/team", "{origin}/"},
      {"library", "{origin}/"},
      {"", "{origin}/"},
      {"//evil.example/", "{origin}/"},
      {"https://evil.example/", "{origin}/"},
  };
  for (const auto& c : cases) {
    const url::Url url = app_url(c.path);
    EXPECT_EQ(url.href(), expand(c.href)) << c.path;
    // Whatever the input, the result must stay on the service origin.
    EXPECT_TRUE(url.origin().same_origin(service().origin())) << c.path;
  }
}

struct SchemeCase {
  const char* url;
  bool external;
};

// Only http, https, mailto and tel count as external link schemes; because the parser lower-cases
// the scheme, "HTTPS:" and "TEL:" match too.
TEST(UrlRules, IsExternalLinkScheme) {
  const SchemeCase cases[] = {
      {"http://example.com/", true}, {"HTTPS://example.com/", true}, {"mailto:a@b.c", true},
      {"TEL:+15550100", true},       {"ftp://example.com/", false},  {"javascript:alert(1)", false},
      {"file:///etc/passwd", false}, {"ovix://new", false},          {"ms-settings:privacy", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    const auto url = url::Url::parse(c.url);
    // ASSERT ends the test on a parse failure, before the optional is dereferenced.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_external_link_scheme(*url), c.external) << c.url;
  }
}

using Kind = NavigationDecision::Kind;

struct NavigationCase {
  const char* url;
  Kind kind;
  // The empty default expands to "", which is what an Allow or Block decision carries as its
  // external URL.
  const char* external = "";  // OpenExternal: the text handed to the opener
};

TEST(UrlRules, NavigationDecision) {
  const NavigationCase cases[] = {
      // The local page origin, exactly.
      {"ovix-app://localhost/", Kind::Allow},
      {"ovix-app://localhost/index.html?offline=1", Kind::Allow},
      {"ovix-app://localhost:1234/x", Kind::Allow},
      {"OVIX-APP://localhost/", Kind::Allow},  // the parser lower-cases the scheme
      {"ovix-app://LOCALHOST/", Kind::Block},  // a non-special host keeps its case
      {"ovix-app://other/", Kind::Block},
      {"ovix-app:localhost", Kind::Block},
      {"ovix-app:///index.html", Kind::Block},
      // The other platform's http(s) "*.localhost" form is not served here.
      {"http://ovix-app.localhost/", Kind::OpenExternal, "http://ovix-app.localhost/"},
      {"https://app.localhost/", Kind::OpenExternal, "https://app.localhost/"},
      {"http://localhost/", Kind::OpenExternal, "http://localhost/"},
      {"http://localhost:5173/x", Kind::OpenExternal, "http://localhost:5173/x"},
      // about:
      {"about:blank", Kind::Allow},
      {"about:blank?x#y", Kind::Allow},
      {"about:srcdoc", Kind::Block},
      {"about:blank/x", Kind::Block},
      // The service.
      {"{origin}", Kind::Allow},
      {"{origin}/", Kind::Allow},
      {"{origin}/library?x=1#y", Kind::Allow},
      {"{origin-explicit-port}/chat", Kind::Allow},
      {"{origin}/pricingx", Kind::Allow},
      {"{origin}/pricing", Kind::OpenExternal, "{origin}/pricing"},
      {"{origin}/pricing/?a=b", Kind::OpenExternal, "{origin}/pricing/?a=b"},
      {"{origin}/about/team", Kind::OpenExternal, "{origin}/about/team"},
      {"{origin}/%70ricing", Kind::OpenExternal, "{origin}/%70ricing"},
      {"{origin}/%70RICING", Kind::Allow},
      {"{origin-other-scheme}/library", Kind::OpenExternal, "{origin-other-scheme}/library"},
      {"https://{host}.example/", Kind::OpenExternal, "https://{host}.example/"},
      // Elsewhere.
      {"https://example.com/a b", Kind::OpenExternal, "https://example.com/a%20b"},
      {"mailto:someone@example.com", Kind::OpenExternal, "mailto:someone@example.com"},
      {"tel:+15550100", Kind::OpenExternal, "tel:+15550100"},
      {"javascript:alert(1)", Kind::Block},
      {"data:text/html,hi", Kind::Block},
      {"blob:{origin}/uuid", Kind::Block},
      {"file:///etc/passwd", Kind::Block},
      {"ftp://example.com/", Kind::Block},
      {"ovix://new", Kind::Block},
      {"not a url", Kind::Block},
      {"", Kind::Block},
  };
  for (const auto& c : cases) {
    const std::string text = expand(c.url);
    const NavigationDecision decision = navigation_decision(text);
    // Kinds are compared through to_string, so a mismatch is reported by name rather than as a
    // bare number.
    EXPECT_EQ(to_string(decision.kind), to_string(c.kind)) << text;
    EXPECT_EQ(decision.external_url, expand(c.external)) << text;
    // Text that parses must get the same decision from the parsed-URL overload; unparseable cases
    // such as "not a url" only go through the text form.
    if (const auto url = url::Url::parse(text)) {
      EXPECT_EQ(navigation_decision(*url), decision) << text;
    }
  }
}

struct NewWindowCase {
  const char* url;
  std::optional<std::string> opened;  // what the system's handler is given
};

TEST(UrlRules, NewWindowRequest) {
  const NewWindowCase cases[] = {
      {"{origin}/library", "{origin}/library"},  // service pages open in the browser too
      {"{origin}/pricing", "{origin}/pricing"},
      {"https://example.com", "https://example.com/"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"tel:+15550100", "tel:+15550100"},
      {"javascript:window.close()", std::nullopt},
      {"about:blank", std::nullopt},
      {"ovix-app://localhost/", std::nullopt},
      {"file:///tmp/x", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string text = expand(c.url);
    const std::optional<std::string> expected =
        c.opened ? std::optional<std::string>(expand(*c.opened)) : std::nullopt;
    EXPECT_EQ(new_window_url_to_open(text), expected) << text;

    std::vector<std::string> opened;
    // The handler must call the opener exactly once with the same text that new_window_url_to_open
    // returns, and not at all when that function refuses.
    handle_new_window_request(text, [&](const std::string& u) { opened.push_back(u); });
    EXPECT_EQ(opened, expected ? std::vector<std::string>{*expected} : std::vector<std::string>{})
        << text;
  }
}

// handle_navigation_request returns whether the webview may load the URL; an OpenExternal decision
// cancels the load and passes the URL to the opener, while a Block decision cancels it without
// opening anything.
TEST(UrlRules, NavigationHandlerOpensExternalAndCancels) {
  struct Case {
    const char* url;
    bool loads;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"{origin}/library", true, {}},
      {"{origin}/pricing", false, {"{origin}/pricing"}},
      {"mailto:a@b.c", false, {"mailto:a@b.c"}},
      {"javascript:void(0)", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    const bool loads = handle_navigation_request(
        expand(c.url), [&](const std::string& u) { opened.push_back(u); });
    std::vector<std::string> expected;
    for (const auto& u : c.opened) expected.push_back(expand(u));
    EXPECT_EQ(loads, c.loads) << c.url;
    EXPECT_EQ(opened, expected) << c.url;
  }
}

}  // namespace
}  // namespace ovix::config
