#pragma once
// An in-memory platform for tests: a main-thread queue the test pumps, a record of every window
// request, emission, opener call, notification and exit, a clock moved by hand, simulated
// monitors and pointer, and a way to send a page's command "as window W at origin O".
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace ovix::platform::sim {

class SimLoop final : public EventLoop {
 public:
  SimLoop();
  bool is_main_thread() const override;
  Status post(std::function<void()> task) override;
  void request_exit(int code) override;

  // Runs queued tasks (and the tasks they queue) until none is left; returns how many ran.
  std::size_t pump();
  // Like pump, but waits up to `timeout` for tasks that other threads are still to post, until
  // `done` holds.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Makes the calling thread the main thread (tests that start the loop elsewhere).
  void adopt_current_thread();

  void set_run_handler(RunEventHandler handler) { run_handler_ = std::move(handler); }
  // Delivers an exit request as the last window going away would.
  void request_exit_without_code();

  std::optional<int> exit_code() const { return exit_code_; }
  const std::vector<std::optional<int>>& exit_requests() const { return exit_requests_; }
  // Refuses posts from now on, as a loop that has shut down does.
  void close() { closed_ = true; }

 private:
  void handle_exit_request(std::optional<int> code);

  std::thread::id main_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  RunEventHandler run_handler_;
  std::optional<int> exit_code_;
  std::vector<std::optional<int>> exit_requests_;
  std::atomic<bool> closed_{false};
};

struct SimWindow {
  WindowSpec settings;
  std::string url;  // what the webview shows now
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
  std::optional<std::int64_t> badge;
  PhysicalPosition position;
  PhysicalSize size{800, 600};
  double scale = 1.0;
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

  // The user or the system acting on a window.
  EventDecision user_close(const std::string& label);
  void theme_changed(const std::string& label, Theme theme);
  void focus_changed(const std::string& label, bool focused);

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

 private:
  EventDecision dispatch(const std::string& label, const WindowEvent& event);
  void destroy(const std::string& label);

  SimLoop& sim_loop_;
  std::map<std::string, SimWindow> windows_;
  std::vector<std::string> order_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> created_;
  std::map<std::string, std::string> failing_;
  NativeWindow next_handle_ = 0x1000;
  std::map<std::string, NativeWindow> handles_;
};

struct Emission {
  std::string label;  // empty: every window
  std::string event;
  std::string payload;
  friend bool operator==(const Emission&, const Emission&) = default;
};

class SimEvents final : public Events {
 public:
  explicit SimEvents(SimLoop& loop) : Events(loop) {}
  const std::vector<Emission>& emitted() const { return emitted_; }
  void clear() { emitted_.clear(); }

 protected:
  Status do_deliver(const std::string& label, const std::string& event, const std::string& payload) override;

 private:
  std::vector<Emission> emitted_;
};

class SimTray final : public Tray {
 public:
  Status create(TraySpec settings) override;
  bool exists(const std::string& id) override;
  Status set_icon(const std::string& id, RgbaImage icon) override;
  void track_icon_event(const TrayIconEvent& e) override { tracked_.push_back(e); }

  void fail_create(std::string error) { failing_ = std::move(error); }
  const TraySpec* find(const std::string& id) const;
  void click_menu(const std::string& id, const std::string& item);
  void icon_event(const std::string& id, const TrayIconEvent& e);
  std::size_t icon_changes() const { return icon_changes_; }
  const std::vector<TrayIconEvent>& tracked() const { return tracked_; }

 private:
  std::map<std::string, TraySpec> trays_;
  std::optional<std::string> failing_;
  std::size_t icon_changes_ = 0;
  std::vector<TrayIconEvent> tracked_;
};

class SimShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  bool is_registered(const std::string& accelerator) override;

  // Accelerators another application holds.
  void take(std::string accelerator) { taken_.insert(std::move(accelerator)); }
  std::vector<std::string> registered() const;
  void press(const std::string& accelerator);
  void release(const std::string& accelerator);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ShortcutHandler> handlers_;
  std::vector<std::string> order_;
  std::set<std::string> taken_;
};

struct SentNotification {
  std::string title;
  std::optional<std::string> body;
};

class SimNotifications final : public Notifications {
 public:
  Status show(const std::string& title, const std::optional<std::string>& body) override;
  std::vector<SentNotification> sent() const;
  void fail_with(std::string error) { failing_ = std::move(error); }

 private:
  mutable std::mutex mutex_;
  std::vector<SentNotification> sent_;
  std::optional<std::string> failing_;
};

struct OpenerCall {
  enum class Kind { Url, Path, Reveal };
  Kind kind;
  std::string target;
  friend bool operator==(const OpenerCall&, const OpenerCall&) = default;
};

class SimOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_path(const std::filesystem::path& path) override;
  std::vector<OpenerCall> calls() const;
  void fail_with(std::string error) { failing_ = std::move(error); }

 private:
  Status record(OpenerCall call);
  mutable std::mutex mutex_;
  std::vector<OpenerCall> calls_;
  std::optional<std::string> failing_;
};

class SimAutostart final : public Autostart {
 public:
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override { return enabled_; }
  void fail_with(std::string error) { failing_ = std::move(error); }
  std::size_t changes() const { return changes_; }

 private:
  bool enabled_ = false;
  std::size_t changes_ = 0;
  std::optional<std::string> failing_;
};

class SimDeepLinks final : public DeepLinks {
 public:
  Result<std::vector<std::string>> startup_urls() override {
    if (failing_) return fail(*failing_);
    return urls_;
  }
  void set_startup_urls(std::vector<std::string> urls) { urls_ = std::move(urls); }
  void fail_with(std::string error) { failing_ = std::move(error); }

 private:
  std::vector<std::string> urls_;
  std::optional<std::string> failing_;
};

class SimScreen final : public Screen {
 public:
  SimScreen();
  Result<PhysicalPosition> cursor_position() override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<RgbaImage> capture_monitor(const Monitor& monitor) override;
  std::optional<NativeWindow> foreground_window() override;
  bool is_window(NativeWindow window) override;
  Status set_foreground_window(NativeWindow window) override;
  bool fullscreen_app_active() override;
  bool primary_button_down() override;

  void set_monitors(std::vector<Monitor> monitors);
  void set_cursor(PhysicalPosition p);
  void set_foreground(std::optional<NativeWindow> w);
  void set_fullscreen_app(bool on);
  void set_primary_button(bool down);
  void fail_capture(std::optional<std::string> error);
  std::size_t captures() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  PhysicalPosition cursor_;
  std::optional<NativeWindow> foreground_;
  std::set<NativeWindow> alive_;
  bool fullscreen_ = false;
  bool button_ = false;
  std::optional<std::string> capture_error_;
  std::size_t captures_ = 0;
};

// Time moved by hand. A thread that sleeps wakes when the test has moved the clock past its
// deadline; with auto-advance on, sleeping moves the clock itself (single-threaded tests).
class SimClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration d) override;

  void advance(Duration d);
  void set_auto_advance(bool on);
  // Wakes every sleeper at once and makes later sleeps return immediately (test tear-down).
  void stop();
  std::size_t sleepers() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Instant now_{std::chrono::hours(1)};
  bool auto_advance_ = false;
  bool stopped_ = false;
  std::size_t sleepers_ = 0;
};

// A predictable byte stream: 0, 1, 2, ... unless the test sets other bytes.
class SimRandom final : public RandomSource {
 public:
  Status fill(std::span<std::uint8_t> out) override;
  void fail_with(std::string error) { failing_ = std::move(error); }
  // The next bytes handed out, in this order; the counting stream goes on after them.
  void set_bytes(std::vector<std::uint8_t> bytes);

 private:
  std::mutex mutex_;
  std::uint8_t next_ = 0;
  std::deque<std::uint8_t> queued_;
  std::optional<std::string> failing_;
};

class SimSystem final : public SystemSettings {
 public:
  explicit SimSystem(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<bool> personalize_flag(std::string_view name) override;
  std::filesystem::path data_dir() override { return root_ / "data"; }
  std::filesystem::path log_dir() override { return root_ / "logs"; }
  void set_flag(std::string name, std::optional<bool> value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<bool>, std::less<>> flags_;
};

class SimPlatform final : public Platform {
 public:
  // `root` holds the data and log folders; a fresh temporary folder when empty (removed at the end).
  explicit SimPlatform(std::filesystem::path root = {});
  ~SimPlatform() override;

  EventLoop& loop() override { return loop_; }
  WindowShell& windows() override { return windows_; }
  Events& events() override { return events_; }
  Tray& tray() override { return tray_; }
  GlobalShortcuts& shortcuts() override { return shortcuts_; }
  Notifications& notifications() override { return notifications_; }
  Opener& opener() override { return opener_; }
  Autostart& autostart() override { return autostart_; }
  DeepLinks& deep_links() override { return deep_links_; }
  StoreFacility& stores() override { return *stores_; }
  Screen& screen() override { return screen_; }
  Clock& clock() override { return clock_; }
  RandomSource& random() override { return random_; }
  SystemSettings& system() override { return system_; }

  Result<bool> build(AppWiring wiring) override;
  // Runs set-up and the ready event, then pumps until an exit goes through.
  int run(RunEventHandler on_run_event) override;

  // Step by step, for scenario tests: set-up and the ready event, without pumping further.
  Status start(RunEventHandler on_run_event);

  // Sends a page's command as the window `label` showing a page of `origin`, through the real
  // command sink (permission tables first), pumps the loop, and returns the reply when one came.
  std::optional<CommandReply> invoke(const std::string& label, const std::string& origin, const std::string& command,
                                     CommandPayload payload = json::Json::object());
  // The same, without pumping or waiting: the reply lands in `replies()` when it comes.
  void invoke_async(const std::string& label, const std::string& origin, const std::string& command,
                    CommandPayload payload, std::function<void(CommandReply)> on_reply);

  // A second launch of the program with these arguments.
  void second_launch(std::vector<std::string> args, std::filesystem::path cwd = "/");
  // Later URLs of the program's scheme, as the system hands them over.
  void incoming_urls(const std::vector<std::string>& urls);
  // Makes `build` act as a second instance that hands its arguments to a running one.
  void simulate_running_instance(std::vector<std::string> args) { running_instance_args_ = std::move(args); }
  const std::optional<std::vector<std::string>>& handed_over() const { return handed_over_; }

  const AppWiring& wiring() const { return wiring_; }
  bool setup_ran() const { return setup_ran_; }
  const std::optional<std::string>& setup_error() const { return setup_error_; }

  SimLoop& sim_loop() { return loop_; }
  SimWindows& sim_windows() { return windows_; }
  SimEvents& sim_events() { return events_; }
  SimTray& sim_tray() { return tray_; }
  SimShortcuts& sim_shortcuts() { return shortcuts_; }
  SimNotifications& sim_notifications() { return notifications_; }
  SimOpener& sim_opener() { return opener_; }
  SimAutostart& sim_autostart() { return autostart_; }
  SimDeepLinks& sim_deep_links() { return deep_links_; }
  SimScreen& sim_screen() { return screen_; }
  SimClock& sim_clock() { return clock_; }
  SimRandom& sim_random() { return random_; }
  SimSystem& sim_system() { return system_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  bool owns_root_ = false;
  SimLoop loop_;
  SimWindows windows_{loop_};
  SimEvents events_{loop_};
  SimTray tray_;
  SimShortcuts shortcuts_;
  SimNotifications notifications_;
  SimOpener opener_;
  SimAutostart autostart_;
  SimDeepLinks deep_links_;
  SimScreen screen_;
  SimClock clock_;
  SimRandom random_;
  SimSystem system_;
  std::unique_ptr<StoreFacility> stores_;
  AppWiring wiring_;
  bool setup_ran_ = false;
  std::optional<std::string> setup_error_;
  std::optional<std::vector<std::string>> running_instance_args_;
  std::optional<std::vector<std::string>> handed_over_;
};

}  // namespace ovix::platform::sim
