/*
 * Builds the browser's sign-in address by form-encoding challenge, state, the port when given, and
 * os in that order. It then resolves the relative reference "/auth/desktop?…" against the
 * configured production origin and returns the serialized result.
 */
#include "auth/authorize_url.h"

#include <cstdio>
#include <cstdlib>

#include "config/url_rules.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace ovix::auth {

std::string build_authorize_url(std::string_view challenge, std::string_view state, std::optional<std::uint16_t> port,
                                std::string_view os) {
  url::QueryPairs query{{"challenge", std::string(challenge)}, {"state", std::string(state)}};
  if (port) query.emplace_back("port", std::to_string(*port));
  query.emplace_back("os", std::string(os));
  // An absolute path replaces whatever path the origin has.
  const auto joined =
      url::Url::parse("/auth/desktop?" + url::serialize_form_urlencoded(query), &config::production_origin_url());
  // A failed join prints a message and aborts the process rather than return an empty or partial
  // address.
  if (!joined) {
    std::fputs("valid desktop authorize URL\n", stderr);
    std::abort();
  }
  return joined->serialize();
}

}  // namespace ovix::auth
