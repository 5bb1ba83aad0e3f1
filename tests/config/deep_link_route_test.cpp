// route_deep_link: one table over every host form, ignored links and sign-in
// callbacks.

#include <gtest/gtest.h>

#include <string>

#include "config/deep_link_route.h"

namespace ovix::config {
namespace {

// Turns an action into text, so a failing case prints something readable; std::visit picks the
// overload for each alternative.
std::string describe(const DeepLinkAction& action) {
  struct Describe {
    std::string operator()(const DeepLinkNavigate& a) const { return "Navigate " + a.path; }
    std::string operator()(const DeepLinkNotch&) const { return "Notch"; }
    std::string operator()(const DeepLinkAuthCallback& a) const {
      return "AuthCallback code=" + a.code + " state=" + a.state;
    }
    std::string operator()(const DeepLinkIgnored& a) const {
      return "Ignored (" + std::string(to_string(a.reason)) + ")";
    }
  };
  return std::visit(Describe{}, action);
}

// Helpers that build the expected action of a table row.
DeepLinkAction navigate(std::string path) { return DeepLinkNavigate{std::move(path)}; }
DeepLinkAction auth(std::string code, std::string state) {
  return DeepLinkAuthCallback{std::move(code), std::move(state)};
}
DeepLinkAction ignored(DeepLinkIgnoreReason reason) { return DeepLinkIgnored{reason}; }

struct RouteCase {
  const char* text;
  DeepLinkAction action;
};

using R = DeepLinkIgnoreReason;

// Only the exact lower-case hosts "new", "notch", "auth" and "open" are special: the parser
// lower-cases the scheme but keeps the host's case, so "NOTCH" becomes a page path. For an auth
// callback, the last non-empty code and state win, "+" decodes to a space and "%2B" to "+", and a
// missing or empty value, or a name in another case, ignores the link. Other hosts become the
// first path segment, keeping the query and fragment but dropping the port and user info.
TEST(DeepLinkRoute, Table) {
  // For "open", the first "path" pair counts even when empty; with no query the URL's own path is
  // used, without its query and fragment. Dots resolve in the ovix URL first, so "library/../x"
  // keeps "library". An empty host gives EmptyHost, text that does not parse gives NotAUrl, and
  // another scheme gives NotOvixScheme.
  const RouteCase cases[] = {
      // "new": the home page, whatever follows.
      {"ovix://new", navigate("/")},
      {"ovix://new/", navigate("/")},
      {"ovix://new/anything?x=1#f", navigate("/")},
      {"OVIX://new", navigate("/")},  // the scheme is lower-cased by the parser
      // "notch".
      {"ovix://notch", DeepLinkNotch{}},
      {"ovix://notch/x?y=1", DeepLinkNotch{}},
      {"ovix://NOTCH", navigate("/NOTCH")},  // the host keeps its case: a page path
      {"ovix://New", navigate("/New")},
      // "auth" callbacks.
      {"ovix://auth/callback?code=abc&state=xyz", auth("abc", "xyz")},
      {"ovix://auth/callback/?code=abc&state=xyz", auth("abc", "xyz")},
      {"ovix://auth/callback?state=s&code=a+b%2Bc", auth("a b+c", "s")},
      {"ovix://auth/callback?code=first&code=second&state=s", auth("second", "s")},
      {"ovix://auth/callback?code=first&code=&state=s&state=", auth("first", "s")},
      {"ovix://auth/callback?code=c&state=s&other=1#frag", auth("c", "s")},
      {"ovix://auth/callback?code=short&state=s",
       auth("short", "s")},  // length is not checked here
      {"ovix://auth/callback?code=%FF&state=s", auth("\xEF\xBF\xBD", "s")},
      {"ovix://auth/callback?code=&state=s", ignored(R::IncompleteAuthCallback)},
      {"ovix://auth/callback?code=c", ignored(R::IncompleteAuthCallback)},
      {"ovix://auth/callback?state=s", ignored(R::IncompleteAuthCallback)},
      {"ovix://auth/callback", ignored(R::IncompleteAuthCallback)},
      {"ovix://auth/callback?Code=c&State=s", ignored(R::IncompleteAuthCallback)},
      // "auth" with another path is a page path.
      {"ovix://auth/other", navigate("/auth/other")},
      {"ovix://auth/callback/x?code=c&state=s", navigate("/auth/callback/x?code=c&state=s")},
      {"ovix://auth", navigate("/auth")},
      // "open": the first "path" pair, else the URL's path.
      {"ovix://open?path=%2Fsettings%3Ftab%3D2", navigate("/settings?tab=2")},
      {"ovix://open?path=/library&path=/other", navigate("/library")},
      {"ovix://open?x=1&path=/a/../b#c", navigate("/b")},
      {"ovix://open/settings?tab=2", navigate("/settings")},
      {"ovix://open/settings#x", navigate("/settings")},
      {"ovix://open?path=", ignored(R::PathRefused)},
      {"ovix://open?path=&path=/x", ignored(R::PathRefused)},  // the first pair counts, even empty
      {"ovix://open", ignored(R::PathRefused)},
      {"ovix://open?path=/pricing", ignored(R::PathRefused)},
      {"ovix://open?path=//host/x", ignored(R::PathRefused)},
      {"ovix://open?path=/a%20b/%2E%2E/c", navigate("/c")},
      {"ovix://open?path=/%5Chost/x", ignored(R::PathRefused)},  // "/\\host" names a host
      {"ovix://open?path=%2F%5Cevil.example", ignored(R::PathRefused)},
      {"ovix://open?path=https://evil.example/", ignored(R::PathRefused)},
      {"ovix://open?path=library", ignored(R::PathRefused)},
      // Any other host becomes the first segment of a page path.
      {"ovix://library", navigate("/library")},
      {"ovix://library/item?tab=2#top", navigate("/library/item?tab=2#top")},
      {"ovix://library/item?#", navigate("/library/item?#")},
      {"ovix://search?q=a%20b", navigate("/search?q=a%20b")},
      {"ovix://library/../x", navigate("/library/x")},  // dots resolve in the ovix URL first
      {"ovix://caf\xC3\xA9/x", navigate("/caf%C3%A9/x")},
      {"ovix://pricing", ignored(R::PathRefused)},
      {"ovix://about/team", ignored(R::PathRefused)},
      {"ovix://user:pw@library/x", navigate("/library/x")},
      {"ovix://library:8080/x", navigate("/library/x")},
      // Ignored links.
      {"ovix:notch", ignored(R::EmptyHost)},
      {"ovix://", ignored(R::EmptyHost)},
      {"ovix:///library", ignored(R::EmptyHost)},
      {"https://ovix.app/library", ignored(R::NotOvixScheme)},
      {"ovixx://new", ignored(R::NotOvixScheme)},
      {"mailto:new", ignored(R::NotOvixScheme)},
      {"", ignored(R::NotAUrl)},
      {"new", ignored(R::NotAUrl)},
      {"/library", ignored(R::NotAUrl)},
      {"ovix://[", ignored(R::NotAUrl)},
      {"ovix://a b", ignored(R::NotAUrl)},
  };
  // The text comparison gives a readable failure; the equality also checks that the two action
  // values are equal.
  for (const auto& c : cases) {
    const DeepLinkAction action = route_deep_link(c.text);
    EXPECT_EQ(describe(action), describe(c.action)) << c.text;
    EXPECT_TRUE(action == c.action) << c.text;
  }
}

// Returns the first pair whose name is exactly "path", with its value percent- and plus-decoded; a
// bare "path" gives an empty value, and no exact name gives none.
TEST(DeepLinkRoute, FindPathQueryPair) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(find_path_query_pair("path=%2Fa&path=/b"), Pair("path", "/a"));
  EXPECT_EQ(find_path_query_pair("x=1&path"), Pair("path", ""));
  EXPECT_EQ(find_path_query_pair("Path=/a&paths=/b"), std::nullopt);
  EXPECT_EQ(find_path_query_pair(""), std::nullopt);
  EXPECT_EQ(find_path_query_pair("path=a+b"), Pair("path", "a b"));
}

}  // namespace
}  // namespace ovix::config
