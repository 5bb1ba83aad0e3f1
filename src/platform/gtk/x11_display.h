#pragma once
// The main thread's X connection, which GDK opened, and what the rest of the backend asks of X11
// through it. Xlib declares its connection as the incomplete struct below, so callers of this
// header need no Xlib header (whose macros would rewrite names of ours).
#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"

struct _XDisplay;

namespace ovix::platform::gtk {

// GDK's X connection; null when the display is not an X11 one. Main thread.
_XDisplay* main_xdisplay();

// Runs `fn` with X errors trapped on GDK's connection; whether no error happened. Main thread.
bool x11_trapped(const std::function<void()>& fn);

// The name of the display GDK opened ("" when it is not an X11 one), for connections of our own.
std::string main_display_name();

// The server time of the latest user input GDK saw; 0 without an X11 display.
std::uint32_t x11_user_time();

// Turns on Xlib's own locking; before any connection is opened.
void x11_init_threads();

// The X window behind a GDK window; none when it is not an X11 one.
std::optional<NativeWindow> x11_window_of(GdkWindow* window);

}  // namespace ovix::platform::gtk
