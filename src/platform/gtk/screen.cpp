/*
 * Implements the X11 screen queries by running each one on the main thread through the event
 * loop's query, with a two-second timeout. A failed query becomes an error, an empty list, none or
 * false, depending on the method. Captures and pointer probes skip the main thread: each uses a
 * connection of its own to the display name read at construction.
 */
#include "platform/gtk/screen.h"

#include "platform/gtk/capture_link.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/pointer.h"
#include "platform/gtk/window_manager.h"
#include "platform/gtk/x11_display.h"

namespace ovix::platform::gtk {

template <class T>
Result<T> X11Screen::on_main(std::function<T()> fn, std::chrono::milliseconds timeout) {
  return loop_.query<T>(std::move(fn), timeout);
}

Result<PhysicalPosition> X11Screen::cursor_position() {
  auto answer = on_main<std::optional<PhysicalPosition>>(pointer_position);
  if (!answer) return fail(answer.error());
  // Two failures stay apart here: the query itself failing, and the pointer being off this screen,
  // which is when pointer_position gives none.
  if (!answer.value()) return fail("the pointer is on another screen");
  return *answer.value();
}

std::vector<Monitor> X11Screen::monitors() {
  auto answer = on_main<std::vector<Monitor>>(read_monitors);
  // A failed query reads as no monitors at all.
  return answer ? std::move(answer).value() : std::vector<Monitor>{};
}

X11Screen::X11Screen(EventLoop& loop, std::function<std::set<NativeWindow>()> own_windows)
    : loop_(loop),
      own_windows_(std::move(own_windows)),
      display_name_(main_display_name()),
      capture_(std::make_unique<CaptureLink>(display_name_)) {}

X11Screen::~X11Screen() = default;

Result<RgbaImage> X11Screen::capture_monitor(const Monitor& monitor) {
  // Runs on the calling thread, not through on_main.
  if (monitor.size.width == 0 || monitor.size.height == 0) return fail("the monitor has no area");
  return capture_->capture(monitor);
}

std::optional<NativeWindow> X11Screen::foreground_window() {
  auto answer = on_main<std::optional<NativeWindow>>(active_desktop_window);
  return answer ? answer.value() : std::nullopt;
}

bool X11Screen::is_window(NativeWindow window) {
  auto answer = on_main<bool>([window] { return window_exists(window); });
  return answer && answer.value();
}

Status X11Screen::set_foreground_window(NativeWindow window) {
  auto answer = on_main<bool>([window] { return bring_forward(window); });
  if (!answer) return fail(answer.error());
  if (!answer.value()) return fail("no such window");
  return ok_status();
}

std::optional<bool> X11Screen::fullscreen_app_active() {
  // The job gets its own copy of the own-window lister, so the main thread calls it.
  auto answer = on_main<std::optional<bool>>([own = own_windows_] { return other_app_fullscreen(own); });
  return answer ? answer.value() : std::nullopt;
}

Result<std::unique_ptr<PointerProbe>> X11Screen::open_pointer_probe() {
  // Opened on the calling thread without asking the main thread, which may be busy setting up.
  return open_x11_pointer_probe(display_name_);
}

bool X11Screen::primary_button_down() {
  auto answer = on_main<bool>(primary_button_held_now);
  return answer && answer.value();
}

}  // namespace ovix::platform::gtk
