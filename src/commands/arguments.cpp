/*
 * Looks up argument values in a command request's JSON payload and frames every failure as invalid
 * args for the key and command. optional is the base lookup. required adds the missing-key
 * failure, and the scalar readers, record and optional_text add a reader's reason. A bytes payload
 * fails every lookup, while a payload that is not an object reads as every key absent.
 */
#include "commands/arguments.h"

#include <variant>

#include "base/format.h"

namespace ovix::commands {

std::string_view command_part(std::string_view key) {
  const auto bar = key.find('|');
  // "plugin:window|set_title" gives "set_title": everything after the first bar.
  return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return ovix::format("invalid args `{}` for command `{}`: {}", key, command_part(command), reason);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return ovix::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return ovix::format("command {} missing required key {}", command, key);
}

Result<std::string> Arguments::window() const {
  // An empty label means the caller is not a window, so this fails rather than returning an empty
  // name.
  if (request_.caller.window_label.empty()) {
    return fail(invalid_args_text("window", command(), "the calling webview does not belong to a window"));
  }
  return request_.caller.window_label;
}

Result<std::string> Arguments::window_target() const {
  auto label = optional_text("label");
  if (!label) return fail(label.error());
  if (*label) return std::move(**label);
  // With no label, or a null one, the caller's label is returned even when empty, unlike window().
  return request_.caller.window_label;
}

Result<const json::Json*> Arguments::optional(std::string_view key) const {
  const auto* payload = std::get_if<json::Json>(&request_.payload);
  if (!payload) return fail(invalid_args_text(key, command(), bytes_payload_reason(command(), key)));
  // An array or null payload reads as the key absent: optional keys succeed and required keys get
  // the missing-key reason.
  if (!payload->is_object()) return static_cast<const json::Json*>(nullptr);
  const auto found = payload->find(key);
  if (found == payload->end()) return static_cast<const json::Json*>(nullptr);
  return &*found;
}

Result<const json::Json*> Arguments::required(std::string_view key) const {
  auto value = optional(key);
  if (value && !*value) {
    // The window shell's commands read their arguments as one record, whose reader names the
    // missing field; the program's own commands name the key and the command.
    const bool shell_command = command_part(command()).size() != command().size();
    return fail(invalid_args_text(key, command(),
                                  shell_command ? json::missing_field(key) : missing_key_reason(command(), key)));
  }
  return value;
}

template <class T>
Result<T> Arguments::scalar(std::string_view key, Result<T> (*reader)(const json::Json&)) const {
  // Each scalar is a record read with a plain function, so text, flag and u32 share record's
  // framing.
  return record(key, reader);
}

Result<std::string> Arguments::text(std::string_view key) const { return scalar(key, &json::read_string); }
Result<bool> Arguments::flag(std::string_view key) const { return scalar(key, &json::read_bool); }
Result<std::uint32_t> Arguments::u32(std::string_view key) const { return scalar(key, &json::read_u32); }

Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  auto value = optional(key);
  if (!value) return fail(value.error());
  // An absent key gives none without calling the reader; a present value, null included, goes to
  // read_optional_string.
  if (!*value) return std::optional<std::string>{};
  auto text = json::read_optional_string(**value);
  if (!text) return fail(invalid_args_text(key, command(), text.error()));
  return text;
}

}  // namespace ovix::commands
