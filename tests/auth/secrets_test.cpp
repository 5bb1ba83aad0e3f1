/*
 * Checks that generate_sign_in_secrets turns bytes from a random source into a verifier, its
 * challenge and a state, and reports a failing source instead of returning values. Each test gives
 * it a different source: scripted bytes from the sim, the sim's counting default, the system
 * source, or a local source that fails after a set number of draws. The verifier takes the first
 * 32 bytes and the state the next 24. The challenge is derived from the verifier by
 * s256_challenge.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "auth/secrets.h"
#include "platform/sim/sim_platform.h"

namespace ovix::auth {
namespace {

bool is_base64url(std::string_view text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string_view::npos;
}

TEST(SignInSecrets, ProofKeyMatchesThePublishedExample) {
  // The 32 octets of the proof-key standard's worked example, then 24 bytes for the state.
  std::vector<std::uint8_t> bytes{116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                  22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
  // Bytes 0 to 23 are appended after the 32 verifier octets, so the state checked below encodes
  // exactly these.
  for (std::uint8_t b = 0; b < 24; ++b) bytes.push_back(b);
  platform::sim::SimRandom random;
  random.set_bytes(bytes);

  const auto secrets = generate_sign_in_secrets(random);
  ASSERT_TRUE(secrets.ok()) << secrets.error();
  EXPECT_EQ(secrets->verifier, "dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi");
  EXPECT_EQ(secrets->challenge, "E9Dlbnza8EzjCtJRZAbgKCjarC2e1XVKdfIRUkwn-bV");
  EXPECT_EQ(secrets->state, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX");
}

TEST(SignInSecrets, StateComesFromItsOwnBytesAfterTheVerifier) {
  platform::sim::SimRandom random;  // counts 0, 1, 2, ...
  const auto secrets = generate_sign_in_secrets(random);
  ASSERT_TRUE(secrets.ok());
  // With the counting source the verifier takes 0 to 31 and the state continues at 32, so the
  // state uses fresh bytes rather than reusing the verifier's.
  EXPECT_EQ(secrets->verifier, "AAOUQcKWAjlOICtPVF3QEyQEBmHSUZHGCWpkAhzeDp3");
  EXPECT_EQ(secrets->state, "ICCfKmQpJqtmDGvnBU4pYaLoToL5EDP6");
}

TEST(SignInSecrets, SystemSourceGivesFreshWellFormedValues) {
  platform::SystemRandom random;
  const auto first = generate_sign_in_secrets(random);
  const auto second = generate_sign_in_secrets(random);
  ASSERT_TRUE(first.ok() && second.ok());
  for (const auto* s : {&*first, &*second}) {
    // Unpadded base64url of 32 bytes is 43 characters (32 × 4 / 3 rounded up), and 24 bytes give
    // exactly 32.
    EXPECT_EQ(s->verifier.size(), 43u);
    EXPECT_EQ(s->challenge.size(), 43u);
    EXPECT_EQ(s->state.size(), 32u);
    EXPECT_TRUE(is_base64url(s->verifier) && is_base64url(s->challenge) && is_base64url(s->state));
    EXPECT_EQ(s->challenge, s256_challenge(s->verifier));
  }
  EXPECT_NE(first->verifier, second->verifier);
  EXPECT_NE(first->state, second->state);
}

// Succeeds for the first `good` draws, then fails as an exhausted system source would.
class FailingAfter final : public platform::RandomSource {
 public:
  explicit FailingAfter(int good) : good_(good) {}
  Status fill(std::span<std::uint8_t> out) override {
    // The post-decrement means good 0 fails the first fill, and good 1 fills one buffer with 0x41
    // and fails the second.
    if (good_-- <= 0) return fail("no entropy");
    for (auto& b : out) b = 0x41;
    return ok_status();
  }

 private:
  int good_;
};

TEST(SignInSecrets, AFailingSourceIsAFailureOnEitherDraw) {
  // Good 0 fails the verifier draw and good 1 fails the state draw; both must surface the source's
  // error text unchanged.
  for (int good : {0, 1}) {
    SCOPED_TRACE(good);
    FailingAfter random(good);
    const auto secrets = generate_sign_in_secrets(random);
    ASSERT_FALSE(secrets.ok());
    EXPECT_EQ(secrets.error(), "no entropy");
  }
}

}  // namespace
}  // namespace ovix::auth
