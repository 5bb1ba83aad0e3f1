#pragma once
// The registry of windows by label, each with one webview: their requests, queries and events.
// How a window is built, what its webview reports, the page channel and the web context each live
// in a file of their own beside this one.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace ovix::platform::gtk {

class GtkLoop;
class TopNavigationServer;
class WindowState;
struct WindowEntry;

// What the windows need from the rest of the backend and from the program.
struct WindowHost {
  CommandSink commands;
  AssetServer assets;
  std::string page_scheme;  // the built-in pages' scheme and host
  std::string page_host;
  std::function<bool(const std::string& label, const std::string& origin)> may_listen;
  std::filesystem::path data_dir;  // the webview's storage lives below it
  std::function<std::optional<bool>()> apps_use_light_theme;
  WindowState* window_state = nullptr;  // none: sizes and positions are not remembered
  std::optional<RgbaImage> icon;        // every window's; none: the windows bring no icon
};

class GtkWindows final : public WindowShell {
 public:
  explicit GtkWindows(GtkLoop& loop);
  ~GtkWindows() override;

  // Called once by `build`, before any window exists.
  void configure(WindowHost host);
  // Hands an event to one page (or every page for an empty label), queued until its bridge is ready.
  Status deliver(const std::string& label, const std::string& event, const std::string& payload_json);
  // Destroys every window (at exit), saving their state first.
  void destroy_all();
  // The desktop's light/dark settings changed, the windows' or the panel's: every window hears of
  // it, told the windows' theme.
  void broadcast_theme(Theme theme);
  // A compositing manager started or stopped: every window hears of it.
  void broadcast_compositing();
  // The window theme. GTK 3 has one dark-theme switch per application, so a theme asked for one
  // window holds for every page; none follows the desktop's setting, now and when it changes.
  void set_window_theme(std::optional<Theme> theme);
  // X11 ids of our own windows (foreground and full-screen checks leave them out).
  std::set<NativeWindow> own_native_windows();

  // Test hooks (test builds only): run script in a window's page world; write a PNG of its page.
  void evaluate(const std::string& label, const std::string& script, std::function<void(Result<std::string>)> done);
  void snapshot(const std::string& label, const std::filesystem::path& png, std::function<void(Status)> done);

  // GLib signal trampolines reach the registry through these.
  WindowEntry* find(const std::string& label);
  WindowEntry* find_by_view(const void* view);
  void on_destroyed(const std::string& label);
  EventDecision dispatch(const std::string& label, const WindowEvent& event) override;
  const WindowHost& host() const { return host_; }
  // The web processes' question: may page `page_id` load `url` in its top frame now?
  bool decide_top_navigation(std::uint64_t page_id, const std::string& url);
  // What a refused top-frame request is turned into: a host of our scheme that serves nothing.
  std::string refused_navigation_url() const;
  const std::string& navigation_socket() const { return navigation_socket_; }
  GtkLoop& gtk_loop() { return gtk_loop_; }
  // A key event the engine handed back for a window that was hidden meanwhile: given to that
  // window's view (see the snooper in windows.cpp). False when it is none of ours.
  bool take_key_for_hidden_window(void* gdk_event_key);

  // The first window of a new web process shows the program's own page before any other window
  // loads: the other pages, and the process's local-address grant, are held until it has painted
  // (see do_create). The first window's load signals let them go through these.
  bool holds_pages_for(const std::string& label) const {
    return !first_page_label_.empty() && label == first_page_label_;
  }
  // Its page has loaded: the held pages go once the window has drawn it.
  void release_held_pages_after_paint(WindowEntry& first);
  void release_held_pages();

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
  bool do_composited() override;

 private:
  void* web_context();  // WebKitWebContext*, made with the first window
  void* any_view();     // WebKitWebView* of a live window: new views share its web process

  GtkLoop& gtk_loop_;
  WindowHost host_;
  void* context_ = nullptr;
  std::unique_ptr<TopNavigationServer> navigations_;
  std::string navigation_socket_;
  std::map<std::string, std::unique_ptr<WindowEntry>> windows_;
  std::vector<std::string> order_;
  unsigned key_snooper_ = 0;
  unsigned long composited_signal_ = 0;
  bool destroying_all_ = false;
  bool theme_follows_desktop_ = false;    // set once a window was asked to follow the desktop
  std::string first_page_label_;          // the window whose page goes first, while one does
  std::vector<std::string> held_pages_;   // windows whose page load waits for it
  unsigned paint_wait_timer_ = 0;         // GLib source: the most the held pages wait for a paint
  unsigned long paint_wait_handler_ = 0;  // the first view's draw handler while they wait
};

class GtkEvents final : public Events {
 public:
  GtkEvents(EventLoop& loop, GtkWindows& windows) : Events(loop), windows_(windows) {}

 protected:
  Status do_deliver(const std::string& label, const std::string& event, const std::string& payload_json) override {
    return windows_.deliver(label, event, payload_json);
  }

 private:
  GtkWindows& windows_;
};

}  // namespace ovix::platform::gtk
