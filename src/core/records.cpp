/*
 * Reads page-command argument records out of JSON values and writes reply records as compact JSON.
 * Rectangles come as an array [x, y, width, height] or as an object; `read_rect_value` handles
 * both, and the typed readers turn its `Rect` into a `HitRect` or an `AreaFraction`. Failures are
 * built with the JSON helpers (`invalid_length`, `invalid_type`, `missing_field`), so they read
 * like the JSON reader's own texts. Replies go through `ObjectWriter`, which emits keys in call
 * order.
 */
#include "core/records.h"

#include <array>
#include <string_view>

#include "base/format.h"

namespace ovix::core {
namespace {

// One writer for the hand-written replies: keys in the order given, no white space.
class ObjectWriter {
 public:
  // `value` is quoted here; `raw` takes text that is already JSON.
  ObjectWriter& text(std::string_view key, std::string_view value) { return raw(key, json::quote(value)); }
  ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
    return raw(key, value ? json::quote(*value) : std::string("null"));
  }
  ObjectWriter& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  // Moves the text out, leaving the writer's buffer moved-from.
  std::string finish() {
    out_ += '}';
    return std::move(out_);
  }

 private:
  ObjectWriter& raw(std::string_view key, std::string_view value) {
    // A size of 1 means only "{" has been written, so the first key gets no comma.
    out_ += out_.size() == 1 ? "" : ",";
    out_ += json::quote(key);
    out_ += ':';
    out_ += value;
    return *this;
  }
  std::string out_ = "{";
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// `record` names the expected struct in the failure texts.
Result<Rect> read_rect_value(const json::Json& value, std::string_view record) {
  if (value.is_array()) {
    // Member pointers in element order, so element i sets field i.
    const std::array<double Rect::*, 4> order = {&Rect::x, &Rect::y, &Rect::width, &Rect::height};
    Rect rect;
    const std::size_t n = value.size();
    // The elements before the end are read first, so a bad element reports its own type.
    for (std::size_t i = 0; i < order.size() && i < n; ++i) {
      auto number = json::read_f64(value[i]);
      if (!number) return fail(number.error());
      rect.*order[i] = *number;
    }
    // Example: [1, 2] sets x and y, then fails with length 2 and "struct HitRect with 4 elements".
    if (n < order.size()) return fail(json::invalid_length(n, ovix::format("{} with 4 elements", record)));
    // Example: [1, 2, 3, 4, 5] reads four numbers, then fails with length 5.
    if (n > order.size()) return fail(json::invalid_length(n, "fewer elements in array"));
    return rect;
  }
  if (value.is_object()) {
    // The object form goes through `read_rect_map`, whose `HitRect` is copied field by field.
    auto map = read_rect_map(value);
    if (!map) return fail(map.error());
    return Rect{map->x, map->y, map->width, map->height};
  }
  // Any other type (number, string, bool, null) fails naming the expected record.
  return fail(json::invalid_type(value, record));
}

}  // namespace

// Each key is matched against the table, and unknown keys are skipped unread. Missing keys are
// reported only after every present value has been read, in the order x, y, width, height, so a
// bad value wins over a missing key.
Result<HitRect> read_rect_map(const json::Json& object) {
  struct Key {
    std::string_view name;
    double HitRect::*field;
  };
  static constexpr std::array<Key, 4> keys = {
      {{"x", &HitRect::x}, {"y", &HitRect::y}, {"width", &HitRect::width}, {"height", &HitRect::height}}};
  HitRect rect;
  std::array<bool, 4> seen{};
  // The object keeps its keys sorted, so a wrong "height" is reported before a wrong "x".
  for (const auto& [name, value] : object.items()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (name != keys[i].name) continue;
      auto number = json::read_f64(value);
      if (!number) return fail(number.error());
      rect.*keys[i].field = *number;
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!seen[i]) return fail(json::missing_field(keys[i].name));
  }
  return rect;
}

// This and the area reader share `read_rect_value`; they differ only in the record name their
// failures carry.
Result<HitRect> read_hit_rect_value(const json::Json& value) {
  auto rect = read_rect_value(value, hit_rect_expecting);
  if (!rect) return fail(rect.error());
  return HitRect{rect->x, rect->y, rect->width, rect->height};
}

Result<AreaFraction> read_area_fraction_value(const json::Json& value) {
  auto rect = read_rect_value(value, area_fraction_expecting);
  if (!rect) return fail(rect.error());
  return AreaFraction{rect->x, rect->y, rect->width, rect->height};
}

// "title" must be a string, while "body" may be a string or null; other keys are ignored, and a
// type error in a present key is reported before a missing title.
Result<NativeNotificationInput> read_native_notification_input_map(const json::Json& object) {
  std::optional<std::string> title;
  std::optional<std::string> body;
  for (const auto& [name, value] : object.items()) {
    if (name == "title") {
      auto text = json::read_string(value);
      if (!text) return fail(text.error());
      title = std::move(text).value();
    } else if (name == "body") {
      auto text = json::read_optional_string(value);
      if (!text) return fail(text.error());
      body = std::move(text).value();
    }
  }
  if (!title) return fail(json::missing_field("title"));
  return NativeNotificationInput{std::move(*title), std::move(body)};
}

Result<NativeNotificationInput> read_native_notification_input_value(const json::Json& value) {
  // Elements are checked as they are reached, so [5] reports the title's type while ["hi"] reports
  // length 1; an array that is too long fails only after both elements have been read.
  if (value.is_array()) {
    const std::string short_array = ovix::format("{} with 2 elements", native_notification_input_expecting);
    const std::size_t n = value.size();
    if (n == 0) return fail(json::invalid_length(0, short_array));
    auto title = json::read_string(value[0]);
    if (!title) return fail(title.error());
    if (n == 1) return fail(json::invalid_length(1, short_array));
    auto body = json::read_optional_string(value[1]);
    if (!body) return fail(body.error());
    if (n > 2) return fail(json::invalid_length(n, "fewer elements in array"));
    return NativeNotificationInput{std::move(title).value(), std::move(body).value()};
  }
  if (value.is_object()) return read_native_notification_input_map(value);
  return fail(json::invalid_type(value, native_notification_input_expecting));
}

// Keys come out in call order.
std::string desktop_info_to_json(const DesktopInfo& info) {
  return ObjectWriter()
      .text("version", info.version)
      .text("os", info.os)
      .text("arch", info.arch)
      .text("appOrigin", info.app_origin)
      .flag("isDev", info.is_dev)
      .text("windowLabel", info.window_label)
      .finish();
}

// An absent error is written as null.
std::string boot_connect_result_to_json(const BootConnectResult& result) {
  return ObjectWriter().flag("ok", result.ok).optional_text("error", result.error).finish();
}

std::string update_info_to_json(const UpdateInfo& info) {
  return ObjectWriter()
      .flag("available", info.available)
      .text("currentVersion", info.current_version)
      .optional_text("version", info.version)
      .optional_text("notes", info.notes)
      .optional_text("pubDate", info.pub_date)
      .flag("configured", info.configured)
      .finish();
}

}  // namespace ovix::core
