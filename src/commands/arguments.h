#pragma once
// Reading a command's arguments out of its request. Every failure comes back already framed as
// the page sees it: "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/commands.h"

namespace ovix::commands {

// The command part of a key: "set_title" of "plugin:window|set_title"; a plain name as it is.
std::string_view command_part(std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// Reasons of the key lookup itself, before any value is read.
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string missing_key_reason(std::string_view command, std::string_view key);

// A view of one request's payload and caller; the request must outlive it.
class Arguments {
 public:
  explicit Arguments(const platform::CommandRequest& request) : request_(request) {}

  const std::string& command() const { return request_.name; }

  // The calling window's label, taken from the caller (never from the payload).
  Result<std::string> window() const;

  Result<std::string> text(std::string_view key) const;
  // An absent key and JSON null both give none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  // The raw value under `key`, none when absent.
  Result<const json::Json*> optional_value(std::string_view key) const { return optional(key); }
  // For a window-shell command: the window its "label" argument names, else the calling window.
  Result<std::string> window_target() const;
  Result<std::uint32_t> u32(std::string_view key) const;

  // A record read from the value under `key` by `reader`, whose error is the reason.
  template <class Reader>
  auto record(std::string_view key, Reader&& reader) const -> decltype(reader(std::declval<const json::Json&>())) {
    auto value = required(key);
    if (!value) return fail(value.error());
    auto read = reader(**value);
    if (!read) return fail(invalid_args_text(key, command(), read.error()));
    return read;
  }

 private:
  // The value under a key that must be present; failures framed.
  Result<const json::Json*> required(std::string_view key) const;
  // The value under a key that may be absent (none); a bytes payload still fails.
  Result<const json::Json*> optional(std::string_view key) const;

  template <class T>
  Result<T> scalar(std::string_view key, Result<T> (*reader)(const json::Json&)) const;

  const platform::CommandRequest& request_;
};

}  // namespace ovix::commands
