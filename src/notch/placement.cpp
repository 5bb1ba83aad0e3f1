/*
 * Picks the monitor for the notch window, works out the window's logical size and physical
 * top-left corner there, and writes the geometry the page is told as JSON. choose_notch_monitor
 * uses the cursor's monitor through monitor_containing when following the cursor, else the primary
 * one. place_on_monitor then builds the frame with notch_frame_on, a placement record and the page
 * geometry from the frame's logical size. geometry_changed and write_notch_geometry decide whether
 * that geometry goes out and how.
 */
#include "notch/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/json.h"

namespace ovix::notch::rules {
namespace {

using Limits = std::numeric_limits<std::int32_t>;

// Brings a 64-bit intermediate into int32 range, so a centred x beyond the limit becomes the int32
// maximum instead of wrapping.
std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, Limits::min(), Limits::max()));
}

// Nearest integer with halves away from zero, saturating; NaN gives 0.
std::int32_t round_to_i32(double value) {
  // Needed because every comparison with NaN is false, so NaN would otherwise reach the cast
  // below, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The range checks come before the cast because casting a double outside int32 range is
  // undefined; 3e9 gives the int32 maximum.
  if (rounded <= static_cast<double>(Limits::min())) return Limits::min();
  if (rounded >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<std::int32_t>(rounded);
}

// Whole numbers keep a fractional part so the page always sees the same number form.
std::string json_float(double value) {
  if (!std::isfinite(value)) return "null";
  std::string text = ovix::format("{}", value);
  // A text already holding a '.' or an exponent 'e' is kept as it is; 720.0 printed as "720"
  // becomes "720.0".
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

bool follows_cursor(std::string_view notch_display) { return notch_display != kPrimaryDisplay; }

std::optional<platform::Monitor> monitor_containing(std::span<const platform::Monitor> monitors,
                                                    platform::PhysicalPosition point) {
  for (const auto& m : monitors) {
    // Edges are widened to 64 bits so position plus size cannot overflow; a monitor at x 1920 with
    // width 1920 holds x from 1920 up to 3839.
    const std::int64_t left = m.position.x, top = m.position.y;
    const std::int64_t right = left + m.size.width, bottom = top + m.size.height;
    if (point.x >= left && point.x < right && point.y >= top && point.y < bottom) return m;
  }
  return std::nullopt;
}

std::optional<platform::Monitor> choose_notch_monitor(std::string_view notch_display,
                                                      std::optional<platform::PhysicalPosition> cursor,
                                                      std::span<const platform::Monitor> monitors,
                                                      const std::optional<platform::Monitor>& primary) {
  // A cursor that lies on no monitor falls through to the primary monitor, as does a missing
  // cursor.
  if (follows_cursor(notch_display) && cursor) {
    if (auto under = monitor_containing(monitors, *cursor)) return under;
  }
  return primary;
}

NotchFrame notch_frame_on(const platform::Monitor& monitor) {
  const double s = monitor.usable_scale();
  const double physical_w = monitor.size.width, physical_h = monitor.size.height;
  // Example: 3840x2160 at scale 2 gives 1920 logical, capped to 720, so w = 720; 2160 / 2 * 0.85 =
  // 918, floored then capped to h = 720.
  const double w = std::floor(std::min(physical_w / s, kLargestLogicalSide));
  const double h = std::min(std::floor(physical_h / s * kMonitorHeightShare), kLargestLogicalSide);
  // Continuing the example: pw = round(2 * 720) = 1440, and x = position.x + (3840 - 1440) / 2 =
  // position.x + 1200; integer division drops a half pixel when the difference is odd.
  const std::int32_t pw = round_to_i32(s * w);
  const std::int64_t x = std::int64_t{monitor.position.x} + (std::int64_t{monitor.size.width} - pw) / 2;
  // A monitor at y 0 whose work area starts at 32 gives y = 32.
  const std::int32_t y = std::max(monitor.position.y, monitor.work_position.y);
  return NotchFrame{platform::LogicalSize{w, h}, pw, platform::PhysicalPosition{saturate_i32(x), y}};
}

NotchGeometry notch_geometry_for(platform::LogicalSize size) {
  NotchGeometry geometry;
  geometry.window_width = size.width;
  geometry.window_height = size.height;
  return geometry;
}

PlacedNotch place_on_monitor(const platform::Monitor& monitor) {
  const NotchFrame frame = notch_frame_on(monitor);
  // The record keeps the scale, the window corner and the monitor origin, which the pointer pass
  // uses to turn cursor positions into page coordinates and to notice a different monitor.
  const NotchPlacement placement{monitor.usable_scale(), frame.position.x, frame.position.y, monitor.position.x,
                                 monitor.position.y};
  return PlacedNotch{frame, placement, notch_geometry_for(frame.size)};
}

bool geometry_changed(const std::optional<NotchGeometry>& stored, const NotchGeometry& next) {
  return !stored || !(*stored == next);
}

std::string write_notch_geometry(const NotchGeometry& geometry) {
  // The os text goes through json::quote; the boolean is written literally and each float through
  // json_float.
  std::string out = "{\"os\":" + json::quote(geometry.os);
  out += ",\"hasHardwareNotch\":";
  out += geometry.has_hardware_notch ? "true" : "false";
  out += ",\"notchWidth\":" + json_float(geometry.notch_width);
  out += ",\"notchHeight\":" + json_float(geometry.notch_height);
  out += ",\"windowWidth\":" + json_float(geometry.window_width);
  out += ",\"windowHeight\":" + json_float(geometry.window_height);
  out += '}';
  return out;
}

}  // namespace ovix::notch::rules
