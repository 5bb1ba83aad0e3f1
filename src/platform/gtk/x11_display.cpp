/*
 * Reaches the X11 side of GDK's default display: its Xlib connection and name, the latest
 * user-input time, X window ids and an X error trap around a callback. Each lookup falls back to
 * null, empty text, 0 or none when GDK is not on X11.
 */
#include "platform/gtk/x11_display.h"

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

namespace ovix::platform::gtk {

Display* main_xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

bool x11_trapped(const std::function<void()>& fn) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  fn();
  // Pop returns the code of the trapped error, and 0 when none came.
  return gdk_x11_display_error_trap_pop(display) == 0;
}

std::string main_display_name() {
  Display* dpy = main_xdisplay();
  const char* name = dpy ? DisplayString(dpy) : nullptr;
  return name ? name : "";
}

std::uint32_t x11_user_time() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  return gdk_x11_display_get_user_time(display);
}

void x11_init_threads() { XInitThreads(); }

std::optional<NativeWindow> x11_window_of(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  return static_cast<NativeWindow>(gdk_x11_window_get_xid(window));
}

}  // namespace ovix::platform::gtk
