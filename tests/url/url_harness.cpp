// url-harness: feeds URL cases to the parser from any source.
// Reads one JSON object per line on standard input, {"input": "...", "base": "..." or null},
// and writes one JSON object per line: the URL API's getters of the parsed URL, or
// {"failure": true} when the input (or the base) does not parse. A line that is not such an
// object is answered {"error": "..."} so that the output stays line-aligned with the input.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "usv_json.h"
#include "url/url.h"

namespace {

using nlohmann::json;
using ovix::url::Url;

json describe(const Url& url) {
  return json{
      {"href", url.href()},         {"origin", url.origin().serialize()},
      {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host_and_port()},
      {"hostname", url.hostname()}, {"port", url.port_text()},
      {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},
  };
}

json answer(const json& request) {
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string()) {
    return json{{"error", "expected an object with a string \"input\""}};
  }
  const auto input = request["input"].get<std::string>();
  std::optional<Url> url;
  if (request.contains("base") && request["base"].is_string()) {
    url = Url::parse(input, request["base"].get<std::string>());
  } else {
    url = Url::parse(input);
  }
  return url ? describe(*url) : json{{"failure", true}};
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    json reply;
    try {
      reply = answer(json::parse(ovix::url::testing::replace_lone_surrogate_escapes(line)));
    } catch (const json::exception& e) {
      reply = json{{"error", e.what()}};
    }
    std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  std::cout.flush();
  return 0;
}
