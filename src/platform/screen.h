#pragma once
// Monitors, the pointer, screen capture and the desktop's other windows.
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/types.h"

namespace ovix::platform {

class Screen {
 public:
  virtual ~Screen() = default;

  // Queries; callable from any thread (a backend may wait for its main thread to answer).
  virtual Result<PhysicalPosition> cursor_position() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // The monitor whose area holds the point, if any.
  std::optional<Monitor> monitor_from_point(PhysicalPosition p);

  // The monitor's pixels, as the user sees them. Blocking; any thread.
  virtual Result<RgbaImage> capture_monitor(const Monitor& monitor) = 0;

  // The desktop's foreground window, and giving the focus back to one.
  virtual std::optional<NativeWindow> foreground_window() = 0;
  virtual bool is_window(NativeWindow window) = 0;
  virtual Status set_foreground_window(NativeWindow window) = 0;
  // Whether another application covers its monitor in full screen (presentation, game, video).
  virtual bool fullscreen_app_active() = 0;
  // Whether the primary mouse button is down right now.
  virtual bool primary_button_down() = 0;
};

}  // namespace ovix::platform
