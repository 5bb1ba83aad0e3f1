#pragma once
// "{}" text formatting for messages, log lines and user-facing texts.
#include <fmt/format.h>

#include <string>
#include <utility>

namespace ovix {

template <class... Args>
std::string format(fmt::format_string<Args...> pattern, Args&&... args) {
  return fmt::format(pattern, std::forward<Args>(args)...);
}

}  // namespace ovix
