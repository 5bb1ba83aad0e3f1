#pragma once
// Monitors (XRandR), the pointer, capture (MIT-SHM with a plain XGetImage fallback) and the
// desktop's other windows (EWMH). Every X call runs on the main thread under GDK's error trap;
// other threads wait for it.
#include <functional>
#include <set>

#include "platform/event_loop.h"
#include "platform/screen.h"

namespace ovix::platform::gtk {

class X11Screen final : public Screen {
 public:
  // `own_windows` lists our own windows (main thread), which never count as another application.
  X11Screen(EventLoop& loop, std::function<std::set<NativeWindow>()> own_windows)
      : loop_(loop), own_windows_(std::move(own_windows)) {}

  Result<PhysicalPosition> cursor_position() override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<RgbaImage> capture_monitor(const Monitor& monitor) override;
  std::optional<NativeWindow> foreground_window() override;
  bool is_window(NativeWindow window) override;
  Status set_foreground_window(NativeWindow window) override;
  std::optional<bool> fullscreen_app_active() override;
  bool primary_button_down() override;
  // A connection of its own to the X server, for the calling thread alone.
  Result<std::unique_ptr<PointerProbe>> open_pointer_probe() override;

 private:
  template <class T>
  Result<T> on_main(std::function<T()> fn, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  EventLoop& loop_;
  std::function<std::set<NativeWindow>()> own_windows_;
};

}  // namespace ovix::platform::gtk
