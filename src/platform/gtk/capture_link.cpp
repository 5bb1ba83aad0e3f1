#include "platform/gtk/capture_link.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace ovix::platform::gtk {

namespace {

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

// Errors on this connection are not GDK's: its handler ignores them, and the calls below that
// wait for a reply report failure by their result.
struct CaptureLink::Connection {
  std::string display_name;
  Display* dpy = nullptr;
  bool use_shm = false;
  XShmSegmentInfo shm{};
  std::size_t shm_size = 0;

  ~Connection() {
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

  bool open() {
    if (dpy) return true;
    dpy = XOpenDisplay(display_name.c_str());
    if (!dpy) return false;
    use_shm = XShmQueryExtension(dpy);
    return true;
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
    if (!open()) return fail(ovix::format("the display \"{}\" could not be opened", display_name));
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

CaptureLink::CaptureLink(std::string display_name) : connection_(std::make_unique<Connection>()) {
  connection_->display_name = std::move(display_name);
}

CaptureLink::~CaptureLink() = default;

Result<RgbaImage> CaptureLink::capture(const Monitor& monitor) {
  std::lock_guard lock(mutex_);
  return connection_->capture(monitor);
}

}  // namespace ovix::platform::gtk
