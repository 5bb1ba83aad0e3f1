/*
 * Writes the two sign-in records as compact JSON by concatenation: keys in fixed order, strings
 * quoted with `json::quote`, and an absent loopback port written as null.
 */
#include "core/sign_in_records.h"

#include "base/json.h"

namespace ovix::core {

std::string desktop_auth_start_to_json(const DesktopAuthStart& start) {
  return "{\"authorizeUrl\":" + json::quote(start.authorize_url) + ",\"state\":" + json::quote(start.state) +
         ",\"loopbackPort\":" + (start.loopback_port ? std::to_string(*start.loopback_port) : std::string("null")) +
         "}";
}

std::string write_desktop_auth_callback(const DesktopAuthCallback& callback) {
  return "{\"code\":" + json::quote(callback.code) + ",\"codeVerifier\":" + json::quote(callback.code_verifier) +
         ",\"state\":" + json::quote(callback.state) + "}";
}

}  // namespace ovix::core
