#pragma once
// The one-time values of a desktop sign-in: a proof key (verifier and its S256 challenge) and a
// state that ties the browser's answer to this attempt.
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/random.h"

namespace ovix::auth {

struct SignInSecrets {
  std::string verifier;   // 43 characters of unpadded base64url, from 32 random bytes
  std::string challenge;  // 43 characters: base64url of SHA-256 over the verifier's text
  std::string state;      // 32 characters of unpadded base64url, from 24 random bytes
};

// The challenge the browser carries for `verifier`: SHA-256 over the verifier's ASCII text, as
// unpadded base64url.
std::string s256_challenge(std::string_view verifier);

// Fresh secrets for one attempt. A random source that fails is a failure here: a sign-in never
// goes ahead on predictable values.
Result<SignInSecrets> generate_sign_in_secrets(platform::RandomSource& random);

}  // namespace ovix::auth
