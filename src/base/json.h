#pragma once
// Reading typed values out of JSON with the reader's own failure texts, and writing JSON text.
//
// The texts reach the pages word for word inside "invalid args ..." rejections, so their frames
// are fixed: "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}" and "missing field `{}`".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ovix::json {

using Json = nlohmann::json;

// How a found value is named in a failure text: "unit value", "sequence", "map",
// "boolean `true`", "integer `-3`", "floating point `1.5`", "string \"text\"".
std::string describe(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<double> read_f64(const Json& value);
// null gives none; a string gives the text; anything else fails expecting "a string".
Result<std::optional<std::string>> read_optional_string(const Json& value);

// Parses JSON text; a repeated key keeps its last value.
Result<Json> parse(std::string_view text);

// Compact JSON text; invalid UTF-8 inside strings is replaced rather than failing.
std::string dump(const Json& value);
// A JSON string literal for the text (quotes, escapes), for hand-written replies in fixed key order.
std::string quote(std::string_view text);

}  // namespace ovix::json
