#pragma once
// The screen as the program sees it: monitors, the pointer, capture and the desktop's other
// windows. The queries run on the main thread, on GDK's connection, and other threads wait for
// them; a capture runs on the calling thread over a connection of its own, so the main loop never
// carries a frame. Each job lives in a file of its own: monitors, pointer, capture_link and
// window_manager.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/event_loop.h"
#include "platform/screen.h"

namespace ovix::platform::gtk {

class CaptureLink;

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
  // The display GDK opened, for the connections of our own.
  std::string display_name_;
  std::unique_ptr<CaptureLink> capture_;
};

}  // namespace ovix::platform::gtk
