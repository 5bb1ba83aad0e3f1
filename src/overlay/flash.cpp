/*
 * Shows the capture glow and arranges its dismissal. flash_capture_glow checks the preference, any
 * running selection, the window and its page. It then covers the monitor's work area with a
 * click-through overlay, shows it and signals the page. It bumps a shared generation counter and
 * schedules overlay_auto_dismiss on a timer thread made at first use, so only the newest flash's
 * dismissal hides the window.
 */
#include "overlay/flash.h"

#include <memory>

#include "base/format.h"
#include "base/log.h"
#include "core/timer_thread.h"
#include "core/windows.h"
#include "overlay/look.h"
#include "overlay/window.h"

namespace ovix::overlay {
namespace {

namespace req = platform::request;

// The program's one flash timer, made at the first flash and stopped when the program goes.
std::shared_ptr<core::TimerThread> flash_timer(const core::App& app) {
  // Set only by the call that made the timer, so its stop is added to shutdown once.
  bool made = false;
  auto timer = app.state().flash_timer.update([&](std::shared_ptr<core::TimerThread>& slot) {
    if (!slot) {
      slot = std::make_shared<core::TimerThread>(app.platform().clock());
      made = true;
    }
    return slot;
  });
  // The timer slot could not be read or written, so there is no timer.
  if (!timer) return nullptr;
  // The step holds the shared pointer, which keeps the timer alive until shutdown stops it.
  if (made) app.add_shutdown_step([timer = *timer] { timer->stop(); });
  return *timer;
}

}  // namespace

void flash_capture_glow(const core::App& app, const platform::Monitor& monitor) {
  auto& state = app.state();
  if (!core::prefs_snapshot(state).notch_capture_glow) return;
  if (state.selection_active.load()) return;
  if (!ensure_overlay_window(app)) return;
  if (!overlay_page_loaded(app)) return;

  auto& platform = app.platform();
  auto& windows = platform.windows();
  // Covers the work area, not the whole monitor, at the monitor's usable scale.
  place_window(windows, core::kOverlayLabel, monitor.work_position.x, monitor.work_position.y, monitor.work_size.width,
               monitor.work_size.height, monitor.usable_scale());
  cut_overlay_window(app, OverlayUse::Flash);
  (void)windows.request(core::kOverlayLabel, req::SetIgnoreCursorEvents{true});
  (void)windows.request(core::kOverlayLabel, req::Show{});
  (void)platform.events().emit_to(core::kOverlayLabel, "overlay:flash");

  // Returns the new value. For example, a second flash gets 2, so the first flash's dismissal,
  // carrying 1, finds 2 and does nothing.
  const std::uint64_t generation = state.flash_generation.update_ignoring_poison([](std::uint64_t& g) { return ++g; });
  const auto timer = flash_timer(app);
  // Starts as a failure, so a missing timer takes the same hide-and-log path as a schedule that
  // fails.
  Status scheduled = fail("the timer is not available");
  if (timer) {
    scheduled = timer->schedule(platform.clock().now() + flash_dismiss_delay,
                                [app, generation] { overlay_auto_dismiss(app, generation); });
  }
  if (!scheduled) {
    log_warning(
        log_target::overlay,
        ovix::format("the capture glow's timer could not be started ({}); hiding the overlay now", scheduled.error()));
    (void)windows.request(core::kOverlayLabel, req::Hide{});
  }
}

void overlay_auto_dismiss(const core::App& app, std::uint64_t generation) {
  auto& state = app.state();
  // Reads the counter without changing it: the lambda returns it as it is.
  const std::uint64_t latest = state.flash_generation.update_ignoring_poison([](std::uint64_t& g) { return g; });
  // A newer flash or a selection that began meanwhile now owns the window.
  if (latest != generation || state.selection_active.load()) return;
  // Posted without asking first whether the window exists: a request for a window that is gone
  // is dropped on the main thread, and the timer never waits for the main thread.
  (void)app.platform().windows().request(core::kOverlayLabel, req::Hide{});
}

}  // namespace ovix::overlay
