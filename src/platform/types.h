#pragma once
// Plain values that cross the platform seam.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovix::platform {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// Sizes in logical pixels, as window builders take them.
struct LogicalSize {
  double width = 0, height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;

  // The scale to size windows by: a monitor that reports no usable scale is treated as unscaled
  // rather than giving a window a NaN or infinite size.
  double usable_scale() const { return std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1.0; }
};

// Tightly packed 8-bit RGBA pixels, row after row.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class Theme { Light, Dark };

// An opaque handle of a top-level window of any application (an X11 window id on Linux).
using NativeWindow = std::uint64_t;

// A run event's or window event's answer: whether the platform goes ahead with what it reports.
enum class EventDecision { Proceed, Prevent };

}  // namespace ovix::platform
