#pragma once
// Argument and reply records of the page commands: what they hold, how the argument records are
// read out of a page's JSON (with the JSON reader's exact failure texts), and how the reply records
// are written (compact, keys in declaration order, an absent optional written as null).
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace ovix::core {

// The interactive rectangle of the notch page, in page pixels; all zero means none.
struct HitRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const HitRect&, const HitRect&) = default;
};

// An area chosen on the overlay, each number a fraction of the monitor.
struct AreaFraction {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const AreaFraction&, const AreaFraction&) = default;
};

// What a page asks the system's notification service to show.
struct NativeNotificationInput {
  std::string title;
  std::optional<std::string> body;
  friend bool operator==(const NativeNotificationInput&, const NativeNotificationInput&) = default;
};

// The reply of `get_desktop_info`.
struct DesktopInfo {
  std::string version;
  std::string os;
  std::string arch;
  std::string app_origin;
  bool is_dev = false;
  std::string window_label;
};

// The reply of `boot_connect`.
struct BootConnectResult {
  bool ok = false;
  std::optional<std::string> error;
};

// The reply of `check_for_update`.
struct UpdateInfo {
  bool available = false;
  std::string current_version;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  bool configured = false;
};

// Words after "expected" when a whole value has the wrong shape.
inline constexpr const char* hit_rect_expecting = "struct HitRect";
inline constexpr const char* area_fraction_expecting = "struct AreaFraction";
inline constexpr const char* native_notification_input_expecting = "struct NativeNotificationInput";

// Readers of one JSON value (the one found under the argument's key). The error is the reason the
// dispatcher puts into its "invalid args" frame.
Result<HitRect> read_hit_rect_value(const json::Json& value);
Result<AreaFraction> read_area_fraction_value(const json::Json& value);
Result<NativeNotificationInput> read_native_notification_input_value(const json::Json& value);

// The object form shared by both rectangle records: the keys x, y, width and height, each a number;
// other keys are skipped unread.
Result<HitRect> read_rect_map(const json::Json& object);
Result<NativeNotificationInput> read_native_notification_input_map(const json::Json& object);

std::string desktop_info_to_json(const DesktopInfo& info);
std::string boot_connect_result_to_json(const BootConnectResult& result);
std::string update_info_to_json(const UpdateInfo& info);

}  // namespace ovix::core
