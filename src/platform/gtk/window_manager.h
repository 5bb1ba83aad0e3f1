#pragma once
// What the window manager knows of the desktop's windows (EWMH): the active one, whether one
// shows full screen, and asking it to bring one forward. Where no window manager runs, the
// keyboard focus stands for the active window and we raise windows ourselves. Main thread.
#include <functional>
#include <optional>
#include <set>

#include "platform/types.h"

namespace ovix::platform::gtk {

// The window the user works in: the window manager's active one, else the one with the keyboard
// focus; none without an X11 display.
std::optional<NativeWindow> active_desktop_window();

// Whether `window` is a window of the X server.
bool window_exists(NativeWindow window);

// Brings `window` forward and gives it the keyboard; false when there is no such window to show.
bool bring_forward(NativeWindow window);

// Whether the active window is another application's and shows full screen; none without a
// window manager, which alone keeps that state. `own` lists our own windows.
std::optional<bool> other_app_fullscreen(const std::function<std::set<NativeWindow>()>& own);

}  // namespace ovix::platform::gtk
