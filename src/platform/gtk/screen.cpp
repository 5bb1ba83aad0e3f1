#include "platform/gtk/screen.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
// Xlib defines Status as a macro, which would rewrite our own result type.
#undef Status

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/format.h"

namespace ovix::platform::gtk {

namespace {

Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// Runs `fn` with X errors trapped; returns whether no error happened.
template <class Fn>
bool trapped(Fn&& fn) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  fn();
  return gdk_x11_display_error_trap_pop(display) == 0;
}

std::optional<unsigned long> window_property(Display* dpy, Window w, const char* name) {
  Atom atom = XInternAtom(dpy, name, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  trapped([&] {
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
  trapped([&] {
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
    trapped([&] { asked = XQueryTree(dpy, w, &root_return, &parent, &children, &count) != 0; });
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
  trapped([&] { XGetInputFocus(dpy, &focus, &revert); });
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

// The logical button the first physical one gives under the server's current button mapping.
unsigned first_button_gives(Display* dpy) {
  unsigned char map[8] = {};
  return XGetPointerMapping(dpy, map, 8) >= 1 ? map[0] : 1u;
}

// The logical buttons down in a core pointer state, as the portable rule counts them.
std::uint32_t held_buttons(unsigned state_mask) { return (state_mask >> 8) & 0x1fu; }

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

std::vector<Monitor> read_monitors(Display* dpy) {
  std::vector<Monitor> out;
  const Window root = DefaultRootWindow(dpy);
  int count = 0;
  XRRMonitorInfo* info = nullptr;
  trapped([&] { info = XRRGetMonitors(dpy, root, True, &count); });
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; info && i < count; ++i) {
    Monitor m;
    char* name = nullptr;
    trapped([&] { name = XGetAtomName(dpy, info[i].name); });
    m.name = name ? name : ovix::format("monitor-{}", i);
    if (name) XFree(name);
    m.position = {info[i].x, info[i].y};
    m.size = {static_cast<std::uint32_t>(std::max(0, info[i].width)), static_cast<std::uint32_t>(std::max(0, info[i].height))};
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

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The server's 32-bit pixels as RGBA, alpha 255, row by row (the server's rows may be padded).
void convert_to_rgba(const XImage& image, std::uint32_t width, std::uint32_t height, std::uint8_t* out) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(image.data);
  const std::size_t stride = static_cast<std::size_t>(image.bytes_per_line);
  const bool rgb888 = image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff;
  // Byte offsets of red, green and blue inside one pixel for the common layouts.
  const int r = image.byte_order == LSBFirst ? 2 : 1;
  const int g = image.byte_order == LSBFirst ? 1 : 2;
  const int b = image.byte_order == LSBFirst ? 0 : 3;
  const int rs = shift_of(image.red_mask), gs = shift_of(image.green_mask), bs = shift_of(image.blue_mask);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* src = base + row * stride;
    std::uint8_t* dst = out + std::size_t{row} * width * 4;
    if (rgb888) {
      for (std::uint32_t col = 0; col < width; ++col, src += 4, dst += 4) {
        dst[0] = src[r];
        dst[1] = src[g];
        dst[2] = src[b];
        dst[3] = 255;
      }
      continue;
    }
    for (std::uint32_t col = 0; col < width; ++col, src += 4, dst += 4) {
      const std::uint32_t v = image.byte_order == LSBFirst
                                  ? (src[0] | (src[1] << 8) | (src[2] << 16) | (std::uint32_t{src[3]} << 24))
                                  : ((std::uint32_t{src[0]} << 24) | (src[1] << 16) | (src[2] << 8) | src[3]);
      dst[0] = static_cast<std::uint8_t>((v & image.red_mask) >> rs);
      dst[1] = static_cast<std::uint8_t>((v & image.green_mask) >> gs);
      dst[2] = static_cast<std::uint8_t>((v & image.blue_mask) >> bs);
      dst[3] = 255;
    }
  }
}

}  // namespace

template <class T>
Result<T> X11Screen::on_main(std::function<T()> fn, std::chrono::milliseconds timeout) {
  return loop_.query<T>(std::move(fn), timeout);
}

Result<PhysicalPosition> X11Screen::cursor_position() {
  auto answer = on_main<std::optional<PhysicalPosition>>([]() -> std::optional<PhysicalPosition> {
    Display* dpy = xdisplay();
    if (!dpy) return std::nullopt;
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return PhysicalPosition{rx, ry};
  });
  if (!answer) return fail(answer.error());
  if (!answer.value()) return fail("the pointer is on another screen");
  return *answer.value();
}

std::vector<Monitor> X11Screen::monitors() {
  auto answer = on_main<std::vector<Monitor>>([] {
    Display* dpy = xdisplay();
    return dpy ? read_monitors(dpy) : std::vector<Monitor>{};
  });
  return answer ? std::move(answer).value() : std::vector<Monitor>{};
}

// A connection of the capture's own: the frame travels from the server to this thread without the
// main loop, which keeps serving the windows meanwhile. Its shared-memory segment is kept and
// grown, never made per capture. Errors on this connection are not GDK's: its handler ignores
// them, and the calls below that wait for a reply report failure by their result.
struct X11Screen::CaptureLink {
  std::mutex mutex;
  std::string display_name;
  Display* dpy = nullptr;
  bool use_shm = false;
  XShmSegmentInfo shm{};
  std::size_t shm_size = 0;

  ~CaptureLink() {
    drop_segment();
    if (dpy) XCloseDisplay(dpy);
  }

  void drop_segment() {
    if (shm_size == 0) return;
    XShmDetach(dpy, &shm);
    XSync(dpy, False);
    shmdt(shm.shmaddr);
    shm = XShmSegmentInfo{};
    shm_size = 0;
  }

  bool reserve_segment(std::size_t size) {
    if (size <= shm_size) return true;
    drop_segment();
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal at once: the segment goes when both sides have let go, even after a crash.
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    shm.shmid = id;
    shm.shmaddr = static_cast<char*>(address);
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(id, IPC_RMID, nullptr);
    shm_size = size;
    return true;
  }

  Status open() {
    if (dpy) return ok_status();
    dpy = XOpenDisplay(display_name.c_str());
    if (!dpy) return fail(ovix::format("the display \"{}\" could not be opened", display_name));
    use_shm = XShmQueryExtension(dpy);
    return ok_status();
  }

  // Reads the rectangle into `out` (RGBA); false when the shared-memory road failed.
  bool read_shared(int x, int y, unsigned width, unsigned height, RgbaImage& out) {
    const int screen = DefaultScreen(dpy);
    XImage* image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                                    ZPixmap, nullptr, &shm, width, height);
    if (!image) return false;
    bool good = image->bits_per_pixel == 32 &&
                reserve_segment(static_cast<std::size_t>(image->bytes_per_line) * height);
    if (good) {
      image->data = shm.shmaddr;
      good = XShmGetImage(dpy, DefaultRootWindow(dpy), image, x, y, AllPlanes) != 0;
      if (good) convert_to_rgba(*image, width, height, out.pixels.data());
    }
    image->data = nullptr;
    XDestroyImage(image);
    return good;
  }

  Result<bool> read_plain(int x, int y, unsigned width, unsigned height, RgbaImage& out) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return fail("the screen could not be read");
    const int bpp = image->bits_per_pixel;
    if (bpp == 32) convert_to_rgba(*image, width, height, out.pixels.data());
    XDestroyImage(image);
    if (bpp != 32) return fail(ovix::format("a {}-bit screen cannot be captured", bpp));
    return true;
  }

  Result<RgbaImage> capture(const Monitor& monitor) {
    std::lock_guard lock(mutex);
    if (auto opened = open(); !opened) return fail(opened.error());
    // Clipped to the screen: a monitor list may outlive a mode change.
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    const int x = std::max(0, monitor.position.x), y = std::max(0, monitor.position.y);
    const int w = std::min<int>(static_cast<int>(monitor.size.width), sw - x);
    const int h = std::min<int>(static_cast<int>(monitor.size.height), sh - y);
    if (w <= 0 || h <= 0) return fail("the monitor lies outside the screen");
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    if (use_shm && read_shared(x, y, out.width, out.height, out)) return out;
    // A server without MIT-SHM, or one that cannot share our memory (a remote one): the slow road,
    // for good.
    if (use_shm) {
      drop_segment();
      use_shm = false;
    }
    if (auto read = read_plain(x, y, out.width, out.height, out); !read) return fail(read.error());
    return out;
  }
};

X11Screen::X11Screen(EventLoop& loop, std::function<std::set<NativeWindow>()> own_windows)
    : loop_(loop), own_windows_(std::move(own_windows)), capture_(std::make_unique<CaptureLink>()) {
  Display* dpy = xdisplay();
  const char* name = dpy ? DisplayString(dpy) : nullptr;
  capture_->display_name = name ? name : "";
}

X11Screen::~X11Screen() = default;

Result<RgbaImage> X11Screen::capture_monitor(const Monitor& monitor) {
  if (monitor.size.width == 0 || monitor.size.height == 0) return fail("the monitor has no area");
  return capture_->capture(monitor);
}

std::optional<NativeWindow> X11Screen::foreground_window() {
  auto answer = on_main<std::optional<NativeWindow>>([]() -> std::optional<NativeWindow> {
    Display* dpy = xdisplay();
    if (!dpy) return std::nullopt;
    return window_manager_present(dpy) ? active_window(dpy) : focused_window(dpy);
  });
  return answer ? answer.value() : std::nullopt;
}

bool X11Screen::is_window(NativeWindow window) {
  auto answer = on_main<bool>([window] {
    Display* dpy = xdisplay();
    if (!dpy || window == 0) return false;
    XWindowAttributes attrs{};
    int got = 0;
    const bool clean = trapped([&] { got = XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs); });
    return clean && got != 0;
  });
  return answer && answer.value();
}

Status X11Screen::set_foreground_window(NativeWindow window) {
  auto answer = on_main<bool>([window] {
    Display* dpy = xdisplay();
    if (!dpy || window == 0) return false;
    const Window root = DefaultRootWindow(dpy);
    if (!window_manager_present(dpy)) {
      // Nobody to ask: raise it and hand it the keyboard ourselves, as a window manager would.
      XWindowAttributes attrs{};
      int got = 0;
      trapped([&] { got = XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs); });
      if (got == 0 || attrs.map_state != IsViewable) return false;
      return trapped([&] {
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
    return trapped([&] {
      XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XRaiseWindow(dpy, static_cast<Window>(window));
      XSync(dpy, False);
    });
  });
  if (!answer) return fail(answer.error());
  if (!answer.value()) return fail("no such window");
  return ok_status();
}

std::optional<bool> X11Screen::fullscreen_app_active() {
  auto own = own_windows_;
  auto answer = on_main<std::optional<bool>>([own]() -> std::optional<bool> {
    Display* dpy = xdisplay();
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
  });
  return answer ? answer.value() : std::nullopt;
}

namespace {

// Reads the pointer on a display connection of its own, so a thread can look many times a
// second without a round trip through the main loop.
class X11PointerProbe final : public PointerProbe {
 public:
  explicit X11PointerProbe(Display* dpy) : dpy_(dpy) {}
  ~X11PointerProbe() override { XCloseDisplay(dpy_); }
  X11PointerProbe(const X11PointerProbe&) = delete;
  X11PointerProbe& operator=(const X11PointerProbe&) = delete;

  std::optional<PointerState> read() override {
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) {
      return std::nullopt;
    }
    return PointerState{PhysicalPosition{rx, ry}, primary_button_held(held_buttons(mask), first_button())};
  }

 private:
  // The mapping is asked at most once a second: users rarely swap the buttons mid-drag.
  unsigned first_button() {
    const auto now = std::chrono::steady_clock::now();
    if (now - mapping_read_at_ > std::chrono::seconds(1)) {
      first_ = first_button_gives(dpy_);
      mapping_read_at_ = now;
    }
    return first_;
  }

  Display* dpy_;
  unsigned first_ = 1;
  std::chrono::steady_clock::time_point mapping_read_at_{};
};

}  // namespace

Result<std::unique_ptr<PointerProbe>> X11Screen::open_pointer_probe() {
  // Opened on the calling thread without asking the main thread, which may be busy setting up.
  const std::string& name = capture_->display_name;
  if (name.empty()) return fail("no X display");
  Display* dpy = XOpenDisplay(name.c_str());
  if (!dpy) return fail(ovix::format("cannot open the display {}", name));
  return std::unique_ptr<PointerProbe>(std::make_unique<X11PointerProbe>(dpy));
}

bool X11Screen::primary_button_down() {
  auto answer = on_main<bool>([] {
    Display* dpy = xdisplay();
    if (!dpy) return false;
    Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &c, &rx, &ry, &wx, &wy, &mask)) return false;
    return primary_button_held(held_buttons(mask), first_button_gives(dpy));
  });
  return answer && answer.value();
}

}  // namespace ovix::platform::gtk
