#pragma once
// Monitors, the pointer, screen capture and the desktop's other windows.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/types.h"

namespace ovix::platform {

// Where the pointer is and whether the primary button (the right one when the buttons are
// swapped) is down.
struct PointerState {
  PhysicalPosition position;
  bool primary_down = false;
  friend bool operator==(const PointerState&, const PointerState&) = default;
};

// The one rule for the primary button, whoever reads the pointer: it is the first physical
// button, wherever the user's button mapping puts it. `held` has bit n - 1 set for each logical
// button n that is down; `first_button_gives` is the logical button the first physical one is
// mapped to (1 as shipped, 3 with the buttons swapped, 0 when it is switched off).
bool primary_button_held(std::uint32_t held, unsigned first_button_gives);

// Ends a probe's wait for the pointer early. Any thread; still safe to call once the probe is gone.
class PointerWaker {
 public:
  virtual ~PointerWaker() = default;
  virtual void wake() = 0;
};

// A way to read the pointer from one thread many times a second without asking the main thread:
// made on the thread that reads it and used there only.
class PointerProbe {
 public:
  virtual ~PointerProbe() = default;
  // None when the pointer cannot be read (on another screen, or the display went away).
  virtual std::optional<PointerState> read() = 0;
  // What ends a wait early; none when this probe cannot wait for the pointer to move, and the
  // reader has to look again on its own time.
  virtual std::shared_ptr<PointerWaker> waker() = 0;
  // Returns once the pointer moved since the last `read` (at once when it already has), the
  // waker was called, or `timeout` passed. Returns at once when the probe cannot wait.
  virtual void wait_for_motion(Duration timeout) = 0;
};

// The one of `monitors` marked primary, if any.
std::optional<Monitor> find_primary_monitor(std::vector<Monitor> monitors);

class Screen {
 public:
  virtual ~Screen() = default;

  // Queries; callable from any thread (a backend may wait for its main thread to answer).
  virtual Result<PhysicalPosition> cursor_position() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  // The monitor marked primary, if any.
  std::optional<Monitor> primary_monitor() { return find_primary_monitor(monitors()); }
  // The monitor whose area holds the point, if any.
  std::optional<Monitor> monitor_from_point(PhysicalPosition p);

  // The monitor's pixels, as the user sees them. Blocking; any thread.
  virtual Result<RgbaImage> capture_monitor(const Monitor& monitor) = 0;

  // The desktop's foreground window, and giving the focus back to one.
  virtual std::optional<NativeWindow> foreground_window() = 0;
  virtual bool is_window(NativeWindow window) = 0;
  virtual Status set_foreground_window(NativeWindow window) = 0;
  // Whether another application covers its monitor in full screen (presentation, game, video);
  // none when that cannot be told (no window manager keeps the desktop's state).
  virtual std::optional<bool> fullscreen_app_active() = 0;
  // Whether the primary mouse button is down right now.
  virtual bool primary_button_down() = 0;
  // A pointer reader for the calling thread; fails when none can be made.
  virtual Result<std::unique_ptr<PointerProbe>> open_pointer_probe() = 0;
};

}  // namespace ovix::platform
