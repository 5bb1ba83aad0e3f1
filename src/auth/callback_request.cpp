#include "auth/callback_request.h"

#include "base/text.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace ovix::auth {

std::optional<CallbackRequest> parse_callback_request(std::string_view line) {
  const auto words = split_white_space(line);
  if (words.size() < 2 || words[0] != "GET") return std::nullopt;
  const std::string_view target = words[1];
  // Only a path may follow the fixed authority: a target such as ":80/callback", "\callback" or
  // "@host/callback" would otherwise rewrite the port or host it is read against.
  if (!target.starts_with('/')) return std::nullopt;

  std::string absolute = "http://127.0.0.1";
  absolute += target;
  const auto url = url::Url::parse(absolute);
  if (!url || url->path() != "/callback" || !url->query()) return std::nullopt;

  CallbackRequest found;
  for (auto& [key, value] : url::parse_form_urlencoded(*url->query())) {
    if (value.empty()) continue;
    if (key == "code") found.code = std::move(value);
    else if (key == "state") found.state = std::move(value);
  }
  if (found.code.empty() || found.state.empty()) return std::nullopt;
  return found;
}

}  // namespace ovix::auth
