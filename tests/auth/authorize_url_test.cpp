/*
 * Checks that the sign-in URL is the configured service origin followed by "/auth/desktop" and a
 * query holding challenge, state, an optional port and os, in that order. The expected strings are
 * built from the build's own origin, so the test follows whatever origin is configured.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/authorize_url.h"
#include "config/url_rules.h"

namespace ovix::auth {
namespace {

constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
constexpr const char* kState = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";

// The service origin as the build configures it, without the serializer's final "/".
std::string service_origin() {
  // Only a single final "/" is dropped, so appending "/auth/desktop" never yields a double slash.
  std::string origin = config::production_origin_url().serialize();
  if (origin.ends_with('/')) origin.pop_back();
  return origin;
}

struct AuthorizeCase {
  std::optional<std::uint16_t> port;
  const char* query;
};

class AuthorizeUrl : public ::testing::TestWithParam<AuthorizeCase> {};

TEST_P(AuthorizeUrl, IsTheSignInPageWithItsPairsInOrder) {
  const auto& c = GetParam();
  // Both constants appear in the expected query exactly as given, unencoded.
  EXPECT_EQ(build_authorize_url(kChallenge, kState, c.port, "windows"), service_origin() + "/auth/desktop?" + c.query);
}

// The cases cover a port, no port, and 65535, the largest value a uint16 holds, which must print
// in full.
INSTANTIATE_TEST_SUITE_P(
    Ports, AuthorizeUrl,
    ::testing::Values(AuthorizeCase{49152,
                                    "challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                    "&state=AAECAwQFBgcICQoLDA0ODxAREhMUFRYX&port=49152&os=windows"},
                      // Without a loopback listener there is no port pair at all, not an empty one.
                      AuthorizeCase{std::nullopt,
                                    "challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                    "&state=AAECAwQFBgcICQoLDA0ODxAREhMUFRYX&os=windows"},
                      AuthorizeCase{65535,
                                    "challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                    "&state=AAECAwQFBgcICQoLDA0ODxAREhMUFRYX&port=65535&os=windows"}));

}  // namespace
}  // namespace ovix::auth
