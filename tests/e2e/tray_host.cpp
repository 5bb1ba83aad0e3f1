// A tray host for the test display: the smallest panel that shows tray icons. It takes the screen's
// system-tray selection, tells the clients already running that it is there, and takes every icon
// that asks to be docked into a window of its own (XEmbed). It writes one line per step to its
// standard output, which the tests read: "ready", then "docked 0x..." / "undocked 0x..." per icon.
// Stopping it is how a host goes away: its icons go back to the root window, as they do when a
// real panel ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr long kRequestDock = 0;     // the opcode of a client that wants its icon docked
constexpr long kEmbeddedNotify = 0;  // the XEmbed message that tells a client it is embedded
constexpr int kIconSize = 24;

// An icon may be gone by the time its request is handled: what fails then is that icon alone.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

void say(const char* what, Window window = None) {
  if (window == None) {
    std::printf("%s\n", what);
  } else {
    std::printf("%s 0x%lx\n", what, window);
  }
  std::fflush(stdout);
}

// A server time to take the selection with: the time of a change to our own window.
Time server_time(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_OVIX_E2E_TRAY_TIME", False);
  const unsigned char none = 0;
  XChangeProperty(display, window, name, XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

void send_message(Display* display, Window to, long mask, Atom type, Window about, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, to, False, mask, &event);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    say("no display");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);

  // The panel: a strip at the bottom left of the screen, wide enough for a few icons.
  const int height = DisplayHeight(display, screen);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask | SubstructureNotifyMask;
  attributes.background_pixel = BlackPixel(display, screen);
  const Window panel = XCreateWindow(display, root, 0, height - kIconSize, kIconSize * 4, kIconSize, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  XMapWindow(display, panel);

  const Time taken_at = server_time(display, panel);
  XSetSelectionOwner(display, selection, panel, taken_at);
  if (XGetSelectionOwner(display, selection) != panel) {
    say("another tray host owns the selection");
    return 1;
  }
  // Clients that started before us wait for this to ask for a place.
  send_message(display, root, StructureNotifyMask, manager, root,
               {static_cast<long>(taken_at), static_cast<long>(selection), static_cast<long>(panel), 0, 0});
  XSync(display, False);
  say("ready");

  std::set<Window> icons;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == opcode &&
        event.xclient.data.l[1] == kRequestDock) {
      const auto icon = static_cast<Window>(event.xclient.data.l[2]);
      if (icon == None || icons.count(icon)) continue;
      // In our save-set, the icon outlives us: the server hands it back to the root window when we end.
      XAddToSaveSet(display, icon);
      XReparentWindow(display, icon, panel, static_cast<int>(icons.size()) * kIconSize, 0);
      XResizeWindow(display, icon, kIconSize, kIconSize);
      send_message(display, icon, NoEventMask, xembed, icon,
                   {static_cast<long>(CurrentTime), kEmbeddedNotify, 0, static_cast<long>(panel), 0});
      XMapWindow(display, icon);
      XSync(display, False);
      icons.insert(icon);
      say("docked", icon);
    } else if (event.type == DestroyNotify && icons.erase(event.xdestroywindow.window)) {
      say("undocked", event.xdestroywindow.window);
    } else if (event.type == ReparentNotify && event.xreparent.parent != panel && icons.erase(event.xreparent.window)) {
      say("undocked", event.xreparent.window);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == selection) {
      say("lost the selection");
      break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
