/*
 * Draws 32 verifier bytes and 24 state bytes from the random source and encodes each as base64url.
 * The challenge is then hashed from the verifier's encoded text.
 */
#include "auth/secrets.h"

#include <array>
#include <cstdint>

#include "base/crypto.h"

namespace ovix::auth {

std::string s256_challenge(std::string_view verifier) { return base64url_encode(sha256(verifier)); }

Result<SignInSecrets> generate_sign_in_secrets(platform::RandomSource& random) {
  std::array<std::uint8_t, 32> verifier_bytes{};
  std::array<std::uint8_t, 24> state_bytes{};
  // Each draw must succeed: the first failure is returned and no partial secrets leave.
  if (auto drawn = random.fill(verifier_bytes); !drawn) return fail(drawn.error());
  if (auto drawn = random.fill(state_bytes); !drawn) return fail(drawn.error());
  SignInSecrets secrets;
  secrets.verifier = base64url_encode(verifier_bytes);
  secrets.challenge = s256_challenge(secrets.verifier);
  secrets.state = base64url_encode(state_bytes);
  return secrets;
}

}  // namespace ovix::auth
