#include "platform/gtk/monitors.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "base/format.h"
#include "platform/gtk/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace ovix::platform::gtk {

namespace {

// The GDK monitor that shows the physical rectangle's top-left corner. GDK counts in logical
// pixels (physical ones divided by the scale), so its rectangles are scaled back first.
GdkMonitor* gdk_monitor_at_physical(GdkDisplay* display, int x, int y) {
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* gm = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(gm, &g);
    const int s = std::max(1, gdk_monitor_get_scale_factor(gm));
    if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) return gm;
  }
  return nullptr;
}

}  // namespace

std::vector<Monitor> read_monitors() {
  Display* dpy = main_xdisplay();
  if (!dpy) return {};
  std::vector<Monitor> out;
  const Window root = DefaultRootWindow(dpy);
  int count = 0;
  XRRMonitorInfo* info = nullptr;
  x11_trapped([&] { info = XRRGetMonitors(dpy, root, True, &count); });
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; info && i < count; ++i) {
    Monitor m;
    char* name = nullptr;
    x11_trapped([&] { name = XGetAtomName(dpy, info[i].name); });
    m.name = name ? name : ovix::format("monitor-{}", i);
    if (name) XFree(name);
    m.position = {info[i].x, info[i].y};
    m.size = {static_cast<std::uint32_t>(std::max(0, info[i].width)),
              static_cast<std::uint32_t>(std::max(0, info[i].height))};
    m.primary = info[i].primary != 0;
    m.work_position = m.position;
    m.work_size = m.size;
    int scale = 1;
    // The monitor's own work area, as the window manager gives it per monitor where it can; the
    // desktop-wide rectangle would let a panel on one monitor cut into its neighbour.
    if (GdkMonitor* gm = display ? gdk_monitor_at_physical(display, info[i].x, info[i].y) : nullptr) {
      scale = std::max(1, gdk_monitor_get_scale_factor(gm));
      GdkRectangle area{};
      gdk_monitor_get_workarea(gm, &area);
      const int x0 = std::max(m.position.x, area.x * scale), y0 = std::max(m.position.y, area.y * scale);
      const int x1 = std::min<int>(m.position.x + static_cast<int>(m.size.width), (area.x + area.width) * scale);
      const int y1 = std::min<int>(m.position.y + static_cast<int>(m.size.height), (area.y + area.height) * scale);
      if (x1 > x0 && y1 > y0) {
        m.work_position = {x0, y0};
        m.work_size = {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
      }
    }
    m.scale_factor = scale;
    out.push_back(std::move(m));
  }
  if (info) XRRFreeMonitors(info);
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; })) {
    out.front().primary = true;
  }
  return out;
}

}  // namespace ovix::platform::gtk
