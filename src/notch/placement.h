#pragma once
// Where the notch window goes: which monitor, its size and position there, what is kept for the
// pointer thread and what the page is told.
//
// Units are part of the types: a size the window is given is a `LogicalSize` (the backend scales
// it by the window's own monitor), positions are `PhysicalPosition`s of the virtual screen, and a
// bare integer width says in its name that it is physical.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/notch_records.h"
#include "platform/types.h"

namespace ovix::notch::rules {

// The window is never wider or taller than this many logical pixels ...
inline constexpr double kLargestLogicalSide = 720;
// ... nor taller than this share of its monitor's logical height.
inline constexpr double kMonitorHeightShare = 0.85;

// The one `notchDisplay` value that pins the notch to the primary monitor; any other text,
// other capitalisations included, follows the cursor.
inline constexpr std::string_view kPrimaryDisplay = "primary";

using core::NotchGeometry;
using core::NotchPlacement;

// The window's frame on one monitor.
struct NotchFrame {
  platform::LogicalSize size;           // what the size request is given
  std::int32_t physical_width = 0;      // size.width at the monitor's scale, as centred
  platform::PhysicalPosition position;  // the window's top-left corner
  friend bool operator==(const NotchFrame&, const NotchFrame&) = default;
};

// Everything one placement on a chosen monitor produces. The window requests are: move to
// `frame.position`, resize to `frame.size`, move to `frame.position` again (a resize may shift
// the window when the backend keeps its centre or gravity).
struct PlacedNotch {
  NotchFrame frame;
  NotchPlacement placement;
  NotchGeometry geometry;
  friend bool operator==(const PlacedNotch&, const PlacedNotch&) = default;
};

// Whether the notch looks for the monitor under the cursor (every value but exactly "primary").
bool follows_cursor(std::string_view notch_display);

// The monitor whose area holds the point: left and top edges inside, right and bottom edges
// outside, so a point on the seam of two monitors belongs to exactly one of them. The first in
// list order wins where monitors overlap (mirrored outputs).
std::optional<platform::Monitor> monitor_containing(std::span<const platform::Monitor> monitors,
                                                    platform::PhysicalPosition point);

// The monitor to place the notch on. `cursor` is ignored when the display is "primary"; when it
// is none (the query failed) or lies on no monitor, the primary monitor is taken. None when
// there is no primary monitor to fall back to: the placement then does nothing.
std::optional<platform::Monitor> choose_notch_monitor(std::string_view notch_display,
                                                      std::optional<platform::PhysicalPosition> cursor,
                                                      std::span<const platform::Monitor> monitors,
                                                      const std::optional<platform::Monitor>& primary);

// The frame on a monitor: logical width floor(min(W/s, 720)), logical height
// min(floor(H/s * 0.85), 720), centred horizontally in physical pixels, hanging from the top of
// the work area (below a panel docked at the top edge) or else from the monitor's top edge.
// Integer results are worked out in 64 bits and saturate at the 32-bit limits.
NotchFrame notch_frame_on(const platform::Monitor& monitor);

// The geometry the page is told for a window of this logical size.
NotchGeometry notch_geometry_for(platform::LogicalSize size);

// The frame, the record for the pointer thread and the page's geometry for a monitor.
PlacedNotch place_on_monitor(const platform::Monitor& monitor);

// Whether "notch:geometry" goes out: nothing stored yet, or any field differs from the stored one.
bool geometry_changed(const std::optional<NotchGeometry>& stored, const NotchGeometry& next);

// The JSON object, keys in this order: os, hasHardwareNotch, notchWidth, notchHeight,
// windowWidth, windowHeight. Floats are written as floating point numbers ("720.0"); a value
// JSON cannot hold (NaN, infinity) is written as null.
std::string write_notch_geometry(const NotchGeometry& geometry);

}  // namespace ovix::notch::rules
