#include "notch/threads.h"

#include <pthread.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/thread.h"
#include "base/log.h"
#include "config/url_rules.h"
#include "core/state.h"
#include "core/windows.h"
#include "notch/panel.h"
#include "notch/placement.h"
#include "notch/pointer_pass.h"
#include "notch/watchdog_pass.h"
#include "notch/window.h"

namespace ovix::notch {

namespace req = platform::request;

namespace {

Result<std::jthread> start_plain_thread(std::function<void(std::stop_token)> body) {
  return start_thread<std::jthread>(std::move(body));
}

// The notch window is built once at set-up and lives as long as the program, so the pointer
// thread asks the main thread about it only now and then, not at every pass.
class NotchWindowCheck {
 public:
  explicit NotchWindowCheck(const core::App& app) : app_(app) {}
  bool exists(platform::Instant now) {
    if (!checked_at_ || now - *checked_at_ > rules::kPrefsRefresh) {
      exists_ = app_.platform().windows().exists(core::kNotchLabel);
      checked_at_ = now;
    }
    return exists_;
  }

 private:
  const core::App& app_;
  std::optional<platform::Instant> checked_at_;
  bool exists_ = false;
};

rules::PointerPrefs pointer_prefs(const core::AppState& state) {
  const core::DesktopPrefs prefs = core::prefs_snapshot(state);
  return rules::PointerPrefs{prefs.notch_enabled, prefs.notch_hide_in_fullscreen, prefs.notch_display};
}

void carry_out(const core::App& app, rules::PointerEffect effect) {
  using E = rules::PointerEffect;
  switch (effect) {
    case E::ClickThroughOn:
    case E::ClickThroughOff:
      // Decided from the flag when the request runs: a command may have moved it meanwhile.
      apply_notch_click_through(app);
      break;
    case E::HideForFullscreen: (void)app.platform().windows().request(core::kNotchLabel, req::Hide{}); break;
    case E::ShowAfterFullscreen: show_notch_through_ready_gate(app); break;
    case E::SendPointerInside: (void)app.platform().events().emit_to(core::kNotchLabel, "notch:pointer", "true"); break;
    case E::SendPointerOutside:
      (void)app.platform().events().emit_to(core::kNotchLabel, "notch:pointer", "false");
      break;
    case E::PlaceOnCursorMonitor: place_notch_window(app); break;
  }
}

}  // namespace

void notch_pointer_loop(const core::App& app, std::stop_token stop) {
  auto& platform = app.platform();
  auto& state = app.state();
  auto& clock = platform.clock();
  auto& screen = platform.screen();

  // The pointer is read many times a second: on a connection of this thread's own where the
  // platform has one, else through the main thread.
  std::unique_ptr<platform::PointerProbe> probe;
  if (auto opened = screen.open_pointer_probe()) probe = std::move(opened).value();
  std::optional<platform::PointerState> pointer;  // this pass's reading

  NotchWindowCheck window(app);
  platform::Instant now = clock.now();
  const rules::PointerFlags flags{state.notch_open, state.notch_interactive, state.notch_pointer_inside,
                                  state.notch_hidden_fullscreen, state.notch_shown_in_fullscreen};
  rules::PointerQueries ask;
  ask.prefs = [&] { return pointer_prefs(state); };
  ask.notch_window_exists = [&] { return window.exists(now); };
  ask.fullscreen_active = [&] { return screen.fullscreen_app_active(); };
  ask.placement = [&] { return state.notch_placement.copy().value_or(std::nullopt); };
  ask.cursor = [&]() -> std::optional<platform::PhysicalPosition> {
    if (probe) {
      pointer = probe->read();
    } else if (auto at = screen.cursor_position()) {
      pointer = platform::PointerState{*at, screen.primary_button_down()};
    } else {
      pointer.reset();
    }
    if (!pointer) return std::nullopt;
    return pointer->position;
  };
  ask.hit_rect = [&] { return state.hit_rect.copy().value_or(core::HitRect{}); };
  ask.primary_button_down = [&] { return pointer && pointer->primary_down; };
  ask.monitor_origin_at = [&](platform::PhysicalPosition at) -> std::optional<platform::PhysicalPosition> {
    const auto monitors = screen.monitors();
    const auto monitor = rules::monitor_containing(monitors, at);
    if (!monitor) return std::nullopt;
    return monitor->position;
  };

  // Where the probe can wait for the pointer to move, the program's own changes and the end of
  // the program end that wait too.
  const std::shared_ptr<platform::PointerWaker> waker = probe ? probe->waker() : nullptr;
  if (waker) (void)state.notch_pointer_waker.replace(waker);
  const std::stop_callback wake_on_stop(stop, [waker] {
    if (waker) waker->wake();
  });

  rules::PointerLoop loop = rules::start_pointer_loop(ask.prefs(), now);
  while (!stop.stop_requested()) {
    now = clock.now();
    const rules::PointerPassResult pass = rules::pointer_pass(loop, flags, ask, now);
    if (stop.stop_requested()) break;
    for (const auto effect : pass.effects) carry_out(app, effect);
    const rules::PointerPace pace = rules::pace_after_pass(loop, pass, now);
    if (!clock.sleep_unless_stopped(pace.sleep, stop)) break;
    // Without a wait, a zero one: it still takes the motion that came meanwhile off the
    // connection, so none piles up while the passes end before the pointer is read.
    if (waker && !stop.stop_requested()) probe->wait_for_motion(pace.motion_wait.value_or(platform::Duration::zero()));
  }
  if (waker) (void)state.notch_pointer_waker.replace(nullptr);
}

void wake_notch_pointer_thread(const core::App& app) {
  const auto waker = app.state().notch_pointer_waker.copy().value_or(nullptr);
  if (waker) waker->wake();
}

void notch_watchdog_loop(const core::App& app, const core::ProbeOptions& options, std::stop_token stop) {
  auto& platform = app.platform();
  // A probe still waiting on the network when the program quits gives up at once.
  core::ProbeOptions probe = options;
  if (!probe.cancelled) probe.cancelled = [stop] { return stop.stop_requested(); };
  auto& state = app.state();
  auto& clock = platform.clock();

  rules::WatchdogOps ops;
  ops.notch_enabled = [&] { return core::prefs_snapshot(state).notch_enabled; };
  ops.notch_window_exists = [&] { return platform.windows().exists(core::kNotchLabel); };
  ops.notch_ready = [&] { return state.notch_ready.load(); };
  ops.read_reload = [&] { return state.notch_reload.copy(); };
  ops.update_reload = [&](const std::function<void(core::NotchReloadState&)>& change) {
    (void)state.notch_reload.update([&](core::NotchReloadState& reload) { change(reload); });
  };
  // On this thread and with no lock held; it blocks for at most the resolution and three
  // connection attempts, or until the thread is asked to stop.
  ops.service_reachable = [&] {
    return static_cast<bool>(core::probe_service_reachable(config::production_origin_url(), probe));
  };
  ops.reload_page = [&] {
    if (stop.stop_requested()) return;
    // Made for whoever listens to the log; the program's own sink does not keep info records.
    log_info(log_target::notch, "notch page not ready; loading it again");
    (void)platform.windows().request(core::kNotchLabel, req::Navigate{notch_page_url()});
  };

  while (clock.sleep_unless_stopped(rules::kWatchdogPeriod, stop)) {
    (void)rules::watchdog_pass(ops, clock.now());
  }
}

void start_notch_threads(core::App app, NotchThreadSettings settings) {
  const ThreadStarter start = settings.start ? settings.start : ThreadStarter(start_plain_thread);
  auto threads = std::make_shared<std::vector<std::jthread>>();

  auto pointer = start([app](std::stop_token stop) { notch_pointer_loop(app, stop); });
  if (pointer) {
    (void)pthread_setname_np(pointer->native_handle(), kPointerThreadShortName);
    threads->push_back(std::move(pointer).value());
  } else {
    log_warning(log_target::notch, ovix::format("notch pointer thread failed to start: {}", pointer.error()));
  }
  auto watchdog = start([app, probe = settings.probe](std::stop_token stop) { notch_watchdog_loop(app, probe, stop); });
  if (watchdog) {
    (void)pthread_setname_np(watchdog->native_handle(), kWatchdogThreadShortName);
    threads->push_back(std::move(watchdog).value());
  } else {
    log_warning(log_target::notch, ovix::format("notch watchdog thread failed to start: {}", watchdog.error()));
  }

  // The threads post to the platform's loop and ask its windows: they end before either goes.
  app.add_shutdown_step([threads] {
    for (auto& thread : *threads) thread.request_stop();
    for (auto& thread : *threads) {
      if (thread.joinable()) thread.join();
    }
  });
}

}  // namespace ovix::notch
