/*
 * Turns JSON values into typed results and builds the failure texts the pages see. Each reader
 * checks the stored kind first and, on a mismatch, builds its text through `invalid_type` or
 * `invalid_value`, which name the found value with `describe`. `parse` and `dump` call
 * nlohmann::json without exceptions, so bad text becomes a failed Result and bad UTF-8 is
 * replaced.
 */
#include "base/json.h"

#include <cmath>
#include <limits>

#include "base/format.h"

namespace ovix::json {
namespace {

std::string describe_float(double d) {
  if (std::isnan(d)) return "floating point `NaN`";
  if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
  std::string text = fmt::format("{}", d);
  // A whole number is still written as a floating point number ("1.0", not "1").
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return ovix::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return ovix::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return describe_float(value.get<double>());
    case Json::value_t::string: return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::binary: return "byte array";
    // A discarded value, which `parse` never returns, is described like null.
    case Json::value_t::discarded: break;
  }
  return "unit value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return ovix::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return ovix::format("invalid value: {}, expected {}", describe(found), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return ovix::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) { return ovix::format("missing field `{}`", field); }

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::uint32_t> read_u32(const Json& value) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  // A whole number may be stored as unsigned or signed, and both kinds are checked against the u32
  // range. So -1 and 4294967296 fail as invalid values, while 1.5 or a string fails as an invalid
  // type.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return fail(invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return fail(invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(n);
  }
  return fail(invalid_type(value, "u32"));
}

Result<double> read_f64(const Json& value) {
  // Any number kind passes, so the integer 3 reads as 3.0.
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::optional<std::string>> read_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return std::optional<std::string>{value.get<std::string>()};
}

Result<Json> parse(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

// An indent of -1 gives the single-line form; the replace handler swaps invalid UTF-8 for U+FFFD
// instead of throwing.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string quote(std::string_view text) { return dump(Json(std::string(text))); }

}  // namespace ovix::json
