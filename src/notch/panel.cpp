#include "notch/panel.h"

#include "core/state.h"
#include "core/windows.h"
#include "shortcut/registration.h"

namespace ovix::notch {

namespace req = platform::request;

void apply_notch_prefs(const core::App& app, const core::DesktopPrefs& prefs) {
  auto& platform = app.platform();
  if (!platform.windows().exists(core::kNotchLabel)) return;
  auto& state = app.state();
  (void)platform.windows().request(core::kNotchLabel, req::SetContentProtected{prefs.notch_hide_from_capture});
  (void)platform.events().emit_to(core::kNotchLabel, "notch:prefs", core::desktop_prefs_to_json(prefs));
  if (prefs.notch_enabled) {
    // Shown only once its page reported ready, and not over a full-screen application.
    if (state.notch_ready.load() && !state.notch_hidden_fullscreen.load()) {
      (void)platform.windows().request(core::kNotchLabel, req::Show{});
    }
  } else {
    (void)platform.events().emit_to(core::kNotchLabel, "notch:close");
    (void)platform.windows().request(core::kNotchLabel, req::Hide{});
  }
}

void start_notch_threads(core::App app) {
  // The pointer and watchdog threads come with the notch panel's own work.
  (void)app;
}

void toggle_notch_window(const core::App& app) {
  auto& platform = app.platform();
  if (!platform.windows().exists(core::kNotchLabel)) return;
  auto& state = app.state();
  if (state.notch_open.load()) {
    (void)platform.events().emit_to(core::kNotchLabel, "notch:close");
    return;
  }
  if (!state.notch_ready.load()) return;
  state.notch_open.store(true);
  if (!state.notch_interactive.exchange(true)) {
    (void)platform.windows().request(core::kNotchLabel, req::SetIgnoreCursorEvents{false});
  }
  (void)platform.windows().request(core::kNotchLabel, req::Show{});
  (void)platform.windows().request(core::kNotchLabel, req::SetFocusable{true});
  (void)platform.windows().request(core::kNotchLabel, req::Focus{});
  (void)platform.events().emit_to(core::kNotchLabel, "notch:open", "{\"focus\":true}");
}

void show_notch_window(const core::App& app) {
  auto& platform = app.platform();
  if (!platform.windows().exists(core::kNotchLabel)) return;
  auto& state = app.state();
  if (state.notch_hidden_fullscreen.load()) state.notch_shown_in_fullscreen.store(true);
  if (state.notch_ready.load()) (void)platform.windows().request(core::kNotchLabel, req::Show{});
}

void trigger_notch_capture(const core::App& app) {
  auto& platform = app.platform();
  if (!platform.windows().exists(core::kNotchLabel)) return;
  toggle_notch_window(app);
  (void)platform.events().emit_to(core::kNotchLabel, "notch:capture");
}

void reset_notch_state(const core::App& app, const std::string& label, bool failed) {
  auto& platform = app.platform();
  auto& state = app.state();
  state.notch_ready.store(false);
  state.notch_open.store(false);
  state.notch_pointer_inside.store(false);
  state.notch_interactive.store(false);
  (void)state.hit_rect.replace(core::HitRect{});
  (void)platform.windows().request(label, req::SetIgnoreCursorEvents{true});
  const auto now = platform.clock().now();
  (void)state.notch_reload.update([&](core::NotchReloadState& reload) {
    if (failed) {
      reload.reload_requested = true;
    } else {
      reload.loading_since = now;
      reload.reload_requested = false;
    }
  });
  (void)platform.windows().request(label, req::Hide{});
  // The document that took Escape for a capture is gone and can never give it back: left
  // grabbed, Escape would stop working in every other application.
  shortcut::notch_capture_escape(app, false);
}

}  // namespace ovix::notch
