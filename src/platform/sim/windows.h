#pragma once
// Windows in memory: every request is recorded and applied to a plain record the test reads.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/loop.h"
#include "platform/window.h"

namespace ovix::platform::sim {

struct SimWindow {
  WindowSpec settings;
  std::string url;             // what the webview shows now: the page target until a navigation
  std::string shown;           // the document that started (see `page_load`), empty before the first
  bool on_local_page = false;  // still on the built-in page it was created with
  std::string title;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool focusable = true;
  bool ignore_cursor = false;
  bool content_protected = false;
  std::optional<Theme> theme;
  std::optional<Rgba> background;
  VisibleRegion visible_region;  // none: the whole window shows
  std::shared_ptr<const RgbaImage> backdrop;
  PhysicalPosition position;
  PhysicalSize size{800, 600};
  double scale = 1.0;  // of the monitor the window is on; logical sizes are multiplied by it
  std::vector<WindowEventListener> listeners;
};

struct RecordedRequest {
  std::string label;
  WindowRequest request;
};

class SimWindows final : public WindowShell {
 public:
  explicit SimWindows(SimLoop& loop) : WindowShell(loop), sim_loop_(loop) {}

  // What the test can look at.
  const std::vector<RecordedRequest>& requests() const { return requests_; }
  std::vector<std::string> request_log(const std::string& label) const;  // e.g. {"unminimize", "show", "set_focus"}
  const std::vector<std::string>& created() const { return created_; }
  SimWindow* find(const std::string& label);
  void clear_log() { requests_.clear(); }

  // Makes the next create of `label` (or of any label, when empty) fail with `error`.
  void fail_create(std::string label, std::string error) { failing_[std::move(label)] = std::move(error); }

  // The built-in pages' scheme and host, as the program wired them (set by the platform's build).
  void set_local_page_origin(std::string origin) { local_origin_ = std::move(origin); }
  // The origin of the document window `label` shows now, as the engine would name it ("null" for
  // none or an address without a host).
  std::string current_origin(const std::string& label);

  // The user or the system acting on a window.
  EventDecision user_close(const std::string& label);
  // The platform taking every window down on the way out, in the order they were made; none of
  // them asks the loop to exit.
  void destroy_all();
  EventDecision dispatch(const std::string& label, const WindowEvent& event) override;
  void theme_changed(const std::string& label, Theme theme);
  // A compositing manager starts (true) or stops (false) on the screen: every window hears of it.
  // The screen is composited until a test says otherwise, as on most desktops.
  void set_composited(bool composited);
  void focus_changed(const std::string& label, bool focused);
  // The webview of `label` reporting a page-load event for the page it shows.
  void page_load(const std::string& label, PageLoadEvent event);
  // The webview of `label` loads `url` as its new top document, whatever began the load (a link,
  // a redirect, the user): the window shows it from now on, and its page-load handler hears the
  // load start and finish. The navigation rule is not asked, so a test can bring a window to a
  // page the rule would have kept out, as a redirect might.
  void load_page(const std::string& label, const std::string& url);
  // The engine's reports a backend acts on by itself: a top-frame load of `url` that failed (or
  // was cut short), the web process of `label` ending, a page asking for capture devices (true
  // when granted).
  void load_failed(const std::string& label, const std::string& url, bool interrupted = false);
  void web_process_ended(const std::string& label);
  bool media_request(const std::string& label, bool audio, bool video);

 protected:
  Status do_create(WindowSpec settings) override;
  Status do_request(const std::string& label, const WindowRequest& req) override;
  Status do_listen(const std::string& label, WindowEventListener listener) override;
  std::vector<std::string> do_labels() override;
  Result<bool> do_is_visible(const std::string& label) override;
  Result<bool> do_is_focused(const std::string& label) override;
  Result<bool> do_is_maximized(const std::string& label) override;
  Result<double> do_scale_factor(const std::string& label) override;
  Result<PhysicalPosition> do_outer_position(const std::string& label) override;
  Result<PhysicalSize> do_outer_size(const std::string& label) override;
  Result<NativeWindow> do_native_handle(const std::string& label) override;
  bool do_composited() override { return composited_; }

 private:
  void destroy(const std::string& label);

  SimLoop& sim_loop_;
  std::map<std::string, SimWindow> windows_;
  std::vector<std::string> order_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> created_;
  std::map<std::string, std::string> failing_;
  NativeWindow next_handle_ = 0x1000;
  std::string local_origin_ = "null";
  bool destroying_all_ = false;
  bool composited_ = true;
  std::map<std::string, NativeWindow> handles_;
};

}  // namespace ovix::platform::sim
