#include "platform/gtk/window_manager.h"

#include <vector>

#include "platform/gtk/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ovix::platform::gtk {

namespace {

std::optional<unsigned long> window_property(Display* dpy, Window w, const char* name) {
  Atom atom = XInternAtom(dpy, name, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  x11_trapped([&] {
    if (XGetWindowProperty(dpy, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32) {
      out = reinterpret_cast<unsigned long*>(data)[0];
    }
  });
  if (data) XFree(data);
  return out;
}

std::vector<Atom> atom_list(Display* dpy, Window w, const char* name) {
  Atom atom = XInternAtom(dpy, name, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> out;
  x11_trapped([&] {
    if (XGetWindowProperty(dpy, w, atom, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      out.assign(atoms, atoms + count);
    }
  });
  if (data) XFree(data);
  return out;
}

// The window manager's own check window, when one runs and says so the way the desktop standard
// asks: the root names a window that names itself.
bool window_manager_present(Display* dpy) {
  const auto check = window_property(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK");
  if (!check || *check == 0) return false;
  const auto self = window_property(dpy, static_cast<Window>(*check), "_NET_SUPPORTING_WM_CHECK");
  return self && *self == *check;
}

// The child of the root that holds `w`: what a window manager would call the application's window.
std::optional<Window> top_level_of(Display* dpy, Window w) {
  const Window root = DefaultRootWindow(dpy);
  for (int depth = 0; w != 0 && w != root && depth < 64; ++depth) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool asked = false;
    x11_trapped([&] { asked = XQueryTree(dpy, w, &root_return, &parent, &children, &count) != 0; });
    if (children) XFree(children);
    if (!asked) return std::nullopt;
    if (parent == root) return w;
    w = parent;
  }
  return std::nullopt;
}

// Without a window manager nobody keeps an active window: the one with the keyboard focus is it.
std::optional<NativeWindow> focused_window(Display* dpy) {
  Window focus = 0;
  int revert = 0;
  x11_trapped([&] { XGetInputFocus(dpy, &focus, &revert); });
  if (focus == None || focus == PointerRoot) return std::nullopt;
  const auto top = top_level_of(dpy, focus);
  if (!top) return std::nullopt;
  return static_cast<NativeWindow>(*top);
}

std::optional<NativeWindow> active_window(Display* dpy) {
  auto active = window_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
  if (!active || *active == 0) return std::nullopt;
  return static_cast<NativeWindow>(*active);
}

}  // namespace

std::optional<NativeWindow> active_desktop_window() {
  Display* dpy = main_xdisplay();
  if (!dpy) return std::nullopt;
  return window_manager_present(dpy) ? active_window(dpy) : focused_window(dpy);
}

bool window_exists(NativeWindow window) {
  Display* dpy = main_xdisplay();
  if (!dpy || window == 0) return false;
  XWindowAttributes attrs{};
  int got = 0;
  const bool clean = x11_trapped([&] { got = XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs); });
  return clean && got != 0;
}

bool bring_forward(NativeWindow window) {
  Display* dpy = main_xdisplay();
  if (!dpy || window == 0) return false;
  const Window root = DefaultRootWindow(dpy);
  if (!window_manager_present(dpy)) {
    // Nobody to ask: raise it and hand it the keyboard ourselves, as a window manager would.
    XWindowAttributes attrs{};
    int got = 0;
    x11_trapped([&] { got = XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs); });
    if (got == 0 || attrs.map_state != IsViewable) return false;
    return x11_trapped([&] {
      XRaiseWindow(dpy, static_cast<Window>(window));
      XSetInputFocus(dpy, static_cast<Window>(window), RevertToParent, CurrentTime);
      XSync(dpy, False);
    });
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // a pager-like request: window managers honour it
  event.xclient.data.l[1] = CurrentTime;
  return x11_trapped([&] {
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(dpy, static_cast<Window>(window));
    XSync(dpy, False);
  });
}

std::optional<bool> other_app_fullscreen(const std::function<std::set<NativeWindow>()>& own) {
  Display* dpy = main_xdisplay();
  // The full-screen state is the window manager's: without one there is nothing to ask.
  if (!dpy || !window_manager_present(dpy)) return std::nullopt;
  auto active = active_window(dpy);
  if (!active) return false;
  if (own && own().count(*active)) return false;
  const Atom fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
  for (Atom a : atom_list(dpy, static_cast<Window>(*active), "_NET_WM_STATE")) {
    if (a == fullscreen) return true;
  }
  return false;
}

}  // namespace ovix::platform::gtk
