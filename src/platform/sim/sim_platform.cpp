#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>

#include <unistd.h>

#include "base/format.h"

namespace ovix::platform::sim {
namespace fs = std::filesystem;

// ---- loop ----

SimLoop::SimLoop() : main_(std::this_thread::get_id()) {}

bool SimLoop::is_main_thread() const { return std::this_thread::get_id() == main_; }

void SimLoop::adopt_current_thread() { main_ = std::this_thread::get_id(); }

Status SimLoop::post(std::function<void()> task) {
  if (closed_) return fail("the event loop has shut down");
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  posted_.notify_all();
  return ok_status();
}

std::size_t SimLoop::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

bool SimLoop::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // Short waits: `done` may turn true on another thread without anything being posted.
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

void SimLoop::request_exit(int code) {
  if (is_main_thread()) {
    handle_exit_request(code);
  } else {
    (void)post([this, code] { handle_exit_request(code); });
  }
}

void SimLoop::request_exit_without_code() { handle_exit_request(std::nullopt); }

void SimLoop::handle_exit_request(std::optional<int> code) {
  exit_requests_.push_back(code);
  auto decision = EventDecision::Proceed;
  if (run_handler_) decision = run_handler_(RunEvent{RunEventKind::ExitRequested, code});
  if (decision == EventDecision::Proceed && !exit_code_) {
    exit_code_ = code.value_or(0);
    if (run_handler_) run_handler_(RunEvent{RunEventKind::Exit, exit_code_});
  }
}

// ---- windows ----

SimWindow* SimWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<std::string> SimWindows::request_log(const std::string& label) const {
  std::vector<std::string> out;
  for (const auto& r : requests_) {
    if (r.label == label) out.emplace_back(request_name(r.request));
  }
  return out;
}

Status SimWindows::do_create(WindowSpec settings) {
  for (const auto& key : {settings.label, std::string()}) {
    if (auto it = failing_.find(key); it != failing_.end()) {
      auto error = it->second;
      failing_.erase(it);
      return fail(error);
    }
  }
  if (windows_.count(settings.label)) return fail(ovix::format("a window with label `{}` already exists", settings.label));
  SimWindow w;
  w.url = settings.page.target;
  w.title = settings.title;
  w.visible = settings.visible;
  w.focused = settings.visible && settings.focused;
  w.focusable = settings.focusable;
  w.background = settings.background;
  if (settings.position) w.position = *settings.position;
  if (settings.inner_size) {
    w.size = {static_cast<std::uint32_t>(settings.inner_size->width), static_cast<std::uint32_t>(settings.inner_size->height)};
  }
  if (settings.on_event) w.listeners.push_back(settings.on_event);
  const auto label = settings.label;
  w.settings = std::move(settings);
  windows_.emplace(label, std::move(w));
  order_.push_back(label);
  created_.push_back(label);
  handles_[label] = next_handle_++;
  return ok_status();
}

Status SimWindows::do_request(const std::string& label, const WindowRequest& req) {
  requests_.push_back({label, req});
  SimWindow* w = find(label);
  if (!w) return fail(ovix::format("window not found: {}", label));
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::Show>) w->visible = true;
        else if constexpr (std::is_same_v<R, request::Hide>) { w->visible = false; w->focused = false; }
        else if constexpr (std::is_same_v<R, request::Unminimize>) w->minimized = false;
        else if constexpr (std::is_same_v<R, request::Minimize>) w->minimized = true;
        else if constexpr (std::is_same_v<R, request::ToggleMaximize>) w->maximized = !w->maximized;
        else if constexpr (std::is_same_v<R, request::Focus>) w->focused = w->visible && w->focusable;
        else if constexpr (std::is_same_v<R, request::SetTitle>) w->title = r.title;
        else if constexpr (std::is_same_v<R, request::SetPosition>) w->position = r.position;
        else if constexpr (std::is_same_v<R, request::SetSize>) w->size = r.size;
        else if constexpr (std::is_same_v<R, request::SetContentProtected>) w->content_protected = r.on;
        else if constexpr (std::is_same_v<R, request::SetIgnoreCursorEvents>) w->ignore_cursor = r.on;
        else if constexpr (std::is_same_v<R, request::SetFocusable>) w->focusable = r.on;
        else if constexpr (std::is_same_v<R, request::Navigate>) w->url = r.url;
        else if constexpr (std::is_same_v<R, request::SetBadgeCount>) w->badge = r.count;
        else if constexpr (std::is_same_v<R, request::SetTheme>) w->theme = r.theme;
        else if constexpr (std::is_same_v<R, request::SetBackground>) w->background = r.color;
      },
      req);
  if (std::holds_alternative<request::Close>(req)) user_close(label);
  return ok_status();
}

Status SimWindows::do_listen(const std::string& label, WindowEventListener listener) {
  SimWindow* w = find(label);
  if (!w) return fail(ovix::format("window not found: {}", label));
  w->listeners.push_back(std::move(listener));
  return ok_status();
}

std::vector<std::string> SimWindows::do_labels() { return order_; }

Result<bool> SimWindows::do_is_visible(const std::string& label) {
  if (auto* w = find(label)) return w->visible;
  return fail(ovix::format("window not found: {}", label));
}
Result<bool> SimWindows::do_is_focused(const std::string& label) {
  if (auto* w = find(label)) return w->focused;
  return fail(ovix::format("window not found: {}", label));
}
Result<bool> SimWindows::do_is_maximized(const std::string& label) {
  if (auto* w = find(label)) return w->maximized;
  return fail(ovix::format("window not found: {}", label));
}
Result<double> SimWindows::do_scale_factor(const std::string& label) {
  if (auto* w = find(label)) return w->scale;
  return fail(ovix::format("window not found: {}", label));
}
Result<PhysicalPosition> SimWindows::do_outer_position(const std::string& label) {
  if (auto* w = find(label)) return w->position;
  return fail(ovix::format("window not found: {}", label));
}
Result<PhysicalSize> SimWindows::do_outer_size(const std::string& label) {
  if (auto* w = find(label)) return w->size;
  return fail(ovix::format("window not found: {}", label));
}
Result<NativeWindow> SimWindows::do_native_handle(const std::string& label) {
  if (auto it = handles_.find(label); it != handles_.end() && find(label)) return it->second;
  return fail(ovix::format("window not found: {}", label));
}

EventDecision SimWindows::dispatch(const std::string& label, const WindowEvent& event) {
  auto* w = find(label);
  if (!w) return EventDecision::Proceed;
  auto listeners = w->listeners;  // a listener may add listeners or close windows
  auto decision = EventDecision::Proceed;
  for (auto& l : listeners) {
    if (l(label, event) == EventDecision::Prevent) decision = EventDecision::Prevent;
  }
  return decision;
}

EventDecision SimWindows::user_close(const std::string& label) {
  if (!find(label)) return EventDecision::Proceed;
  if (dispatch(label, WindowEvent{WindowEventKind::CloseRequested}) == EventDecision::Prevent) {
    return EventDecision::Prevent;
  }
  destroy(label);
  return EventDecision::Proceed;
}

void SimWindows::destroy(const std::string& label) {
  dispatch(label, WindowEvent{WindowEventKind::Destroyed});
  windows_.erase(label);
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
  // As on the real desktop: when the last window has gone the loop is asked to exit.
  if (windows_.empty()) sim_loop_.request_exit_without_code();
}

void SimWindows::theme_changed(const std::string& label, Theme theme) {
  dispatch(label, WindowEvent{WindowEventKind::ThemeChanged, theme});
}

void SimWindows::focus_changed(const std::string& label, bool focused) {
  if (auto* w = find(label)) w->focused = focused;
  dispatch(label, WindowEvent{focused ? WindowEventKind::Focused : WindowEventKind::Blurred});
}

// ---- events ----

Status SimEvents::do_deliver(const std::string& label, const std::string& event, const std::string& payload) {
  emitted_.push_back({label, event, payload});
  return ok_status();
}

// ---- tray ----

Status SimTray::create(TraySpec settings) {
  if (failing_) {
    auto e = *failing_;
    failing_.reset();
    return fail(e);
  }
  if (trays_.count(settings.id)) return fail(ovix::format("a tray with id `{}` already exists", settings.id));
  auto id = settings.id;
  trays_.emplace(id, std::move(settings));
  return ok_status();
}

bool SimTray::exists(const std::string& id) { return trays_.count(id) > 0; }

Status SimTray::set_icon(const std::string& id, RgbaImage icon) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ovix::format("no tray with id `{}`", id));
  it->second.icon = std::move(icon);
  ++icon_changes_;
  return ok_status();
}

const TraySpec* SimTray::find(const std::string& id) const {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : &it->second;
}

void SimTray::click_menu(const std::string& id, const std::string& item) {
  if (auto* t = find(id); t && t->on_menu) t->on_menu(item);
}

void SimTray::icon_event(const std::string& id, const TrayIconEvent& e) {
  if (auto* t = find(id); t && t->on_icon) t->on_icon(e);
}

// ---- shortcuts ----

Status SimShortcuts::register_shortcut(const std::string& accelerator, ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  if (accelerator.empty()) return fail("empty accelerator");
  if (taken_.count(accelerator) || handlers_.count(accelerator)) {
    return fail(ovix::format("{} is already registered", accelerator));
  }
  handlers_[accelerator] = std::move(handler);
  order_.push_back(accelerator);
  return ok_status();
}

Status SimShortcuts::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  if (!handlers_.erase(accelerator)) return fail(ovix::format("{} is not registered", accelerator));
  order_.erase(std::remove(order_.begin(), order_.end(), accelerator), order_.end());
  return ok_status();
}

bool SimShortcuts::is_registered(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  return handlers_.count(accelerator) > 0;
}

std::vector<std::string> SimShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return order_;
}

void SimShortcuts::press(const std::string& accelerator) {
  ShortcutHandler h;
  {
    std::lock_guard lock(mutex_);
    if (auto it = handlers_.find(accelerator); it != handlers_.end()) h = it->second;
  }
  if (h) h(ShortcutState::Pressed);
}

void SimShortcuts::release(const std::string& accelerator) {
  ShortcutHandler h;
  {
    std::lock_guard lock(mutex_);
    if (auto it = handlers_.find(accelerator); it != handlers_.end()) h = it->second;
  }
  if (h) h(ShortcutState::Released);
}

// ---- notifications, opener, autostart ----

Status SimNotifications::show(const std::string& title, const std::optional<std::string>& body) {
  std::lock_guard lock(mutex_);
  if (failing_) return fail(*failing_);
  sent_.push_back({title, body});
  return ok_status();
}

std::vector<SentNotification> SimNotifications::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

Status SimOpener::record(OpenerCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  if (failing_) return fail(*failing_);
  return ok_status();
}

Status SimOpener::open_url(const std::string& url) { return record({OpenerCall::Kind::Url, url}); }
Status SimOpener::open_path(const fs::path& path) { return record({OpenerCall::Kind::Path, path.string()}); }
Status SimOpener::reveal_path(const fs::path& path) { return record({OpenerCall::Kind::Reveal, path.string()}); }

std::vector<OpenerCall> SimOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Status SimAutostart::enable() {
  if (failing_) return fail(*failing_);
  enabled_ = true;
  ++changes_;
  return ok_status();
}

Status SimAutostart::disable() {
  if (failing_) return fail(*failing_);
  enabled_ = false;
  ++changes_;
  return ok_status();
}

// ---- screen ----

SimScreen::SimScreen() {
  Monitor m;
  m.name = "sim-0";
  m.size = {1920, 1080};
  m.work_size = {1920, 1040};
  m.primary = true;
  monitors_.push_back(m);
  cursor_ = {960, 540};
}

Result<PhysicalPosition> SimScreen::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::vector<Monitor> SimScreen::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Monitor> SimScreen::primary_monitor() {
  std::lock_guard lock(mutex_);
  for (const auto& m : monitors_) {
    if (m.primary) return m;
  }
  return std::nullopt;
}

Result<RgbaImage> SimScreen::capture_monitor(const Monitor& monitor) {
  std::lock_guard lock(mutex_);
  ++captures_;
  if (capture_error_) return fail(*capture_error_);
  // A gradient, so crops and resizes show where their pixels came from.
  RgbaImage img;
  img.width = monitor.size.width;
  img.height = monitor.size.height;
  img.pixels.resize(std::size_t{img.width} * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      auto* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max<std::uint32_t>(1, img.width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max<std::uint32_t>(1, img.height - 1));
      p[2] = 128;
      p[3] = 255;
    }
  }
  return img;
}

std::optional<NativeWindow> SimScreen::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

bool SimScreen::is_window(NativeWindow window) {
  std::lock_guard lock(mutex_);
  return alive_.count(window) > 0;
}

Status SimScreen::set_foreground_window(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (!alive_.count(window)) return fail("no such window");
  foreground_ = window;
  return ok_status();
}

bool SimScreen::fullscreen_app_active() {
  std::lock_guard lock(mutex_);
  return fullscreen_;
}

bool SimScreen::primary_button_down() {
  std::lock_guard lock(mutex_);
  return button_;
}

void SimScreen::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}
void SimScreen::set_cursor(PhysicalPosition p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}
void SimScreen::set_foreground(std::optional<NativeWindow> w) {
  std::lock_guard lock(mutex_);
  foreground_ = w;
  if (w) alive_.insert(*w);
}
void SimScreen::set_fullscreen_app(bool on) {
  std::lock_guard lock(mutex_);
  fullscreen_ = on;
}
void SimScreen::set_primary_button(bool down) {
  std::lock_guard lock(mutex_);
  button_ = down;
}
void SimScreen::fail_capture(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  capture_error_ = std::move(error);
}
std::size_t SimScreen::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

// ---- clock, random, system ----

Instant SimClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void SimClock::sleep_for(Duration d) {
  std::unique_lock lock(mutex_);
  if (stopped_) return;
  if (auto_advance_) {
    now_ += d;
    changed_.notify_all();
    return;
  }
  const auto deadline = now_ + d;
  ++sleepers_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return stopped_ || now_ >= deadline; });
  --sleepers_;
}

void SimClock::advance(Duration d) {
  {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  changed_.notify_all();
}

void SimClock::set_auto_advance(bool on) {
  std::lock_guard lock(mutex_);
  auto_advance_ = on;
}

void SimClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

std::size_t SimClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

Status SimRandom::fill(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (failing_) return fail(*failing_);
  for (auto& b : out) {
    if (queued_.empty()) {
      b = next_++;
    } else {
      b = queued_.front();
      queued_.pop_front();
    }
  }
  return ok_status();
}

void SimRandom::set_bytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  queued_.assign(bytes.begin(), bytes.end());
}

std::optional<bool> SimSystem::personalize_flag(std::string_view name) {
  auto it = flags_.find(name);
  return it == flags_.end() ? std::nullopt : it->second;
}

void SimSystem::set_flag(std::string name, std::optional<bool> value) { flags_[std::move(name)] = value; }

// ---- platform ----

namespace {

fs::path make_temp_root() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto dir = fs::temp_directory_path() /
                   ovix::format("ovix-sim-{}-{}-{}", static_cast<unsigned>(::getpid()), rd(), counter++);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

SimPlatform::SimPlatform(fs::path root)
    : root_(root.empty() ? make_temp_root() : std::move(root)), owns_root_(root.empty()), system_(root_) {
  stores_ = std::make_unique<StoreFacility>(system_.data_dir(), [this](const fs::path& file, const std::string& key,
                                                                       const json::Json& value) {
    json::Json payload = {{"path", file.string()}, {"key", key}, {"value", value}};
    (void)events_.emit_to_all("store://change", json::dump(payload));
  });
}

SimPlatform::~SimPlatform() {
  clock_.stop();
  if (owns_root_) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

Result<bool> SimPlatform::build(AppWiring wiring) {
  wiring_ = std::move(wiring);
  if (running_instance_args_) {
    handed_over_ = running_instance_args_;
    return true;
  }
  return false;
}

Status SimPlatform::start(RunEventHandler on_run_event) {
  loop_.set_run_handler(on_run_event);
  if (wiring_.setup) {
    setup_ran_ = true;
    auto st = wiring_.setup();
    if (!st) {
      setup_error_ = st.error();
      return st;
    }
  }
  if (on_run_event) on_run_event(RunEvent{RunEventKind::Ready, std::nullopt});
  return ok_status();
}

int SimPlatform::run(RunEventHandler on_run_event) {
  auto st = start(std::move(on_run_event));
  if (!st) return 101;
  while (!loop_.exit_code()) {
    if (!loop_.pump_until([this] { return loop_.exit_code().has_value(); }, std::chrono::hours(24))) break;
  }
  stores_->save_all_at_exit();
  return loop_.exit_code().value_or(0);
}

void SimPlatform::invoke_async(const std::string& label, const std::string& origin, const std::string& command,
                               CommandPayload payload, std::function<void(CommandReply)> on_reply) {
  CommandRequest req{command, std::move(payload), CommandCaller{label, label, origin}};
  Responder responder(command, std::move(on_reply));
  if (!wiring_.commands) {
    responder.reject("no command handler installed");
    return;
  }
  wiring_.commands(std::move(req), std::move(responder));
}

std::optional<CommandReply> SimPlatform::invoke(const std::string& label, const std::string& origin,
                                                const std::string& command, CommandPayload payload) {
  auto reply = std::make_shared<std::optional<CommandReply>>();
  auto mutex = std::make_shared<std::mutex>();
  invoke_async(label, origin, command, std::move(payload), [reply, mutex](CommandReply r) {
    std::lock_guard lock(*mutex);
    *reply = std::move(r);
  });
  loop_.pump_until([&] {
    std::lock_guard lock(*mutex);
    return reply->has_value();
  });
  std::lock_guard lock(*mutex);
  return *reply;
}

void SimPlatform::second_launch(std::vector<std::string> args, fs::path cwd) {
  if (wiring_.on_second_instance) wiring_.on_second_instance(args, cwd);
}

void SimPlatform::incoming_urls(const std::vector<std::string>& urls) {
  (void)events_.emit_app(kDeepLinkEvent, json::dump(json::Json(urls)));
}

}  // namespace ovix::platform::sim
