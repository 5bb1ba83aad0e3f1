#pragma once
// Monitors (XRandR), the pointer, capture (MIT-SHM with a plain XGetImage fallback) and the
// desktop's other windows (EWMH). The queries run on the main thread under GDK's error trap, and
// other threads wait for them; a capture runs on the calling thread over a display connection of
// its own, so the main loop never carries a frame.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/event_loop.h"
#include "platform/screen.h"

namespace ovix::platform::gtk {

class X11Screen final : public Screen {
 public:
  // `own_windows` lists our own windows (main thread), which never count as another application.
  // Made on the main thread once the display is open.
  X11Screen(EventLoop& loop, std::function<std::set<NativeWindow>()> own_windows);
  ~X11Screen() override;

  Result<PhysicalPosition> cursor_position() override;
  std::vector<Monitor> monitors() override;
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
  // The capture's connection and its shared-memory segment, kept for the next capture.
  struct CaptureLink;
  std::unique_ptr<CaptureLink> capture_;
};

}  // namespace ovix::platform::gtk
