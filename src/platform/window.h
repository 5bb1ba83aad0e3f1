#pragma once
// Windows by label: how they are built, the requests they take and the events they report.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/event_loop.h"
#include "platform/types.h"
#include "platform/webview.h"

namespace ovix::platform {

// ThemeChanged: the desktop's light/dark settings changed, for the windows or for the panel that
// holds the tray; `theme` is the windows'.
// DragRequested: the page asked to move its window (a press on a region it marked for that);
// the program decides whether the page may, and answers with a StartDragging request.
// CompositingChanged: a compositing manager started or stopped on the window's screen (see
// `WindowShell::composited`); every window hears it.
enum class WindowEventKind {
  CloseRequested,
  Focused,
  Blurred,
  ThemeChanged,
  Destroyed,
  DragRequested,
  CompositingChanged,
  Other
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  Theme theme = Theme::Light;  // for ThemeChanged
  std::string origin;          // for DragRequested: the asking document's origin, from the engine
};

// A rectangle of a window, in whole logical pixels from the window's top-left corner.
struct WindowRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The part of a window that shows: none for all of it, else the union of the rectangles (an empty
// list shows nothing).
using VisibleRegion = std::optional<std::vector<WindowRect>>;

// Called on the main thread; returning Prevent refuses a close request (ignored for other kinds).
using WindowEventListener = std::function<EventDecision(const std::string& label, const WindowEvent&)>;

// Everything a window and its webview are built with. Unset handlers keep the webview's defaults.
struct WindowSpec {
  std::string label;
  PageLocation page;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<PhysicalPosition> position;
  bool centered = false;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool tool_window = false;
  bool transparent = false;
  std::optional<Rgba> background;
  // Runs in the top-level document only, before the page's own scripts, on every load.
  std::string init_script;
  bool file_drop_handling = true;
  bool clipboard_access = false;

  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  PageLoadHandler on_page_load;
  TitleChangedHandler on_title_changed;
  DownloadRequestedHandler on_download_requested;
  DownloadFinishedHandler on_download_finished;
  PermissionHandler on_permission;
  WindowEventListener on_event;
};

// The requests a window takes. Made on the main thread they run at once; from another thread
// they are posted to the event loop and run there in order.
namespace request {
struct Show {
  friend bool operator==(const Show&, const Show&) = default;
};
struct Hide {
  friend bool operator==(const Hide&, const Hide&) = default;
};
struct Unminimize {
  friend bool operator==(const Unminimize&, const Unminimize&) = default;
};
struct Minimize {
  friend bool operator==(const Minimize&, const Minimize&) = default;
};
struct ToggleMaximize {
  friend bool operator==(const ToggleMaximize&, const ToggleMaximize&) = default;
};
struct Focus {
  friend bool operator==(const Focus&, const Focus&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};  // a close request the listener may refuse
struct StartDragging {
  friend bool operator==(const StartDragging&, const StartDragging&) = default;
};
struct Reload {
  friend bool operator==(const Reload&, const Reload&) = default;
};
struct SetTitle {
  std::string title;
  friend bool operator==(const SetTitle&, const SetTitle&) = default;
};
struct SetPosition {
  PhysicalPosition position;
  friend bool operator==(const SetPosition&, const SetPosition&) = default;
};
// Logical pixels: the backend scales them by the scale factor of the monitor the window is on.
struct SetSize {
  LogicalSize size;
  friend bool operator==(const SetSize&, const SetSize&) = default;
};
struct SetContentProtected {
  bool on;
  friend bool operator==(const SetContentProtected&, const SetContentProtected&) = default;
};
struct SetIgnoreCursorEvents {
  bool on;
  friend bool operator==(const SetIgnoreCursorEvents&, const SetIgnoreCursorEvents&) = default;
};
struct SetFocusable {
  bool on;
  friend bool operator==(const SetFocusable&, const SetFocusable&) = default;
};
struct SetAlwaysOnTop {
  bool on;
  friend bool operator==(const SetAlwaysOnTop&, const SetAlwaysOnTop&) = default;
};
struct Navigate {
  std::string url;
  friend bool operator==(const Navigate&, const Navigate&) = default;
};
struct SetBadgeCount {
  std::optional<std::int64_t> count;
  friend bool operator==(const SetBadgeCount&, const SetBadgeCount&) = default;
};
struct SetTheme {
  std::optional<Theme> theme;
  friend bool operator==(const SetTheme&, const SetTheme&) = default;
};  // none follows the system
struct SetBackground {
  Rgba color;
  friend bool operator==(const SetBackground&, const SetBackground&) = default;
};
// Outside the region the window is not there at all: the desktop below shows, and clicks reach it.
struct SetVisibleRegion {
  VisibleRegion region;
  friend bool operator==(const SetVisibleRegion&, const SetVisibleRegion&) = default;
};
// An image drawn under the page, one image pixel to a device pixel from the window's top-left
// corner: it shows wherever the page leaves the window see-through, until the window is hidden.
// None takes it away at once.
struct SetBackdrop {
  std::shared_ptr<const RgbaImage> image;
  friend bool operator==(const SetBackdrop&, const SetBackdrop&) = default;
};
}  // namespace request

using WindowRequest =
    std::variant<request::Show, request::Hide, request::Unminimize, request::Minimize, request::ToggleMaximize,
                 request::Focus, request::Close, request::StartDragging, request::Reload, request::SetTitle,
                 request::SetPosition, request::SetSize, request::SetContentProtected, request::SetIgnoreCursorEvents,
                 request::SetFocusable, request::SetAlwaysOnTop, request::Navigate, request::SetBadgeCount,
                 request::SetTheme, request::SetBackground, request::SetVisibleRegion, request::SetBackdrop>;

class WindowShell {
 public:
  explicit WindowShell(EventLoop& loop) : loop_(loop) {}
  virtual ~WindowShell() = default;

  // Builds a window and its webview. Main thread only; fails when the label is taken.
  Status create(WindowSpec settings);

  // Carries out or posts a request; a request for a window that does not exist fails when made
  // on the main thread and is dropped when it arrives there later.
  Status request(const std::string& label, WindowRequest req);

  // Attaches one more listener to an existing window.
  Status listen(const std::string& label, WindowEventListener listener);

  bool exists(const std::string& label);
  std::vector<std::string> labels();
  // Queries answered by the main thread (waiting for it when asked from another thread).
  Result<bool> is_visible(const std::string& label);
  Result<bool> is_focused(const std::string& label);
  Result<bool> is_maximized(const std::string& label);
  Result<double> scale_factor(const std::string& label);
  Result<PhysicalPosition> outer_position(const std::string& label);
  Result<PhysicalSize> outer_size(const std::string& label);
  Result<NativeWindow> native_handle(const std::string& label);
  // Whether a compositing manager blends the windows with what lies below them. Without one, the
  // see-through pixels of a window (the transparent ones) show black, not the desktop. An answer
  // that cannot be had (the loop has gone) counts as composited.
  bool composited();

  EventLoop& loop() { return loop_; }

  // Tells the listeners of window `label` about `event` (main thread); Proceed for an unknown window.
  virtual EventDecision dispatch(const std::string& label, const WindowEvent& event) = 0;

  // The close rule of every backend, for a close the user asks for as for a close request: the
  // window's listeners hear CloseRequested, and the window goes unless one of them refuses.
  // True when the backend is to take the window down (main thread).
  bool close_goes_ahead(const std::string& label);

 protected:
  // Tells every listener of a window about `event`, in the order they were attached: the window
  // goes ahead unless one of them prevents it. A listener that throws is logged and counts as
  // going ahead. The list is a copy, since a listener may attach listeners or close windows.
  static EventDecision notify_listeners(std::vector<WindowEventListener> listeners, const std::string& label,
                                        const WindowEvent& event);

  // Backend hooks; always called on the main thread.
  virtual Status do_create(WindowSpec settings) = 0;
  virtual Status do_request(const std::string& label, const WindowRequest& req) = 0;
  virtual Status do_listen(const std::string& label, WindowEventListener listener) = 0;
  virtual std::vector<std::string> do_labels() = 0;
  virtual Result<bool> do_is_visible(const std::string& label) = 0;
  virtual Result<bool> do_is_focused(const std::string& label) = 0;
  virtual Result<bool> do_is_maximized(const std::string& label) = 0;
  virtual Result<double> do_scale_factor(const std::string& label) = 0;
  virtual Result<PhysicalPosition> do_outer_position(const std::string& label) = 0;
  virtual Result<PhysicalSize> do_outer_size(const std::string& label) = 0;
  virtual Result<NativeWindow> do_native_handle(const std::string& label) = 0;
  virtual bool do_composited() = 0;

 private:
  template <class T, class Fn>
  Result<T> ask(Fn fn);

  EventLoop& loop_;
};

// The origin the permission gate reads for a page, from what the backend's URL reading gives:
// "scheme://host[:port]" (the port only when it is not the scheme's default, which the reading
// leaves out), or "null" when the page has no scheme or no host.
std::string page_origin(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port);

// The answer of every backend to a badge count: no shell of this desktop shows one on a window's
// icon, so the request fails and the program keeps the count for itself.
Status badge_count_refused();

// The request's name, for logs and test output ("show", "set_title", ...).
const char* request_name(const WindowRequest& req);

}  // namespace ovix::platform
