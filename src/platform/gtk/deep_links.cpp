#include "platform/gtk/deep_links.h"

#include <glib.h>

#include <string_view>

namespace ovix::platform::gtk {

namespace {

// The argument with its scheme in lower case when it starts with one of `schemes` and ":"; the
// program parses the link itself, so only the scheme is looked at here.
std::optional<std::string> scheme_link(std::string_view arg, const std::vector<std::string>& schemes) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(arg.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  for (const auto& wanted : schemes) {
    if (scheme == wanted) return scheme + std::string(arg.substr(colon));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes,
                                     bool only_single_argument) {
  std::vector<std::string> out;
  if (args.size() < 2) return out;
  if (only_single_argument && args.size() != 2) return out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (auto link = scheme_link(args[i], schemes)) out.push_back(std::move(*link));
  }
  return out;
}

}  // namespace ovix::platform::gtk
