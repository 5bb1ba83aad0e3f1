/*
 * Drives the notch panel from any thread. Routines that decide the show state, the click-through
 * state or the window's visible region post lambdas through core::on_main_thread that read
 * app.state() only when they run. Opening goes through open_notch: the window is placed, shown
 * through the ready gate, focused, and the page receives "notch:open". Closing is requested from
 * the page with "notch:close"; the page reports the result back through notch_set_open, which
 * calls restore_foreground_window. reset_notch_state clears the shared flags first, so the
 * requests it posts see the reset values.
 */
#include "notch/panel.h"

#include <optional>

#include "core/capture_exclusion.h"
#include "core/state.h"
#include "core/main_thread.h"
#include "core/windows.h"
#include "notch/hit_rect.h"
#include "notch/threads.h"
#include "notch/watchdog_pass.h"
#include "notch/window.h"
#include "platform/types.h"

namespace ovix::notch {

namespace req = platform::request;

namespace {

bool notch_exists(const core::App& app) { return app.platform().windows().exists(core::kNotchLabel); }

}  // namespace

// notch_ready is read inside the posted lambda, so a reload that happens before it runs keeps the
// window hidden.
void show_notch_through_ready_gate(const core::App& app) {
  core::on_main_thread(app, [app] {
    if (app.state().notch_ready.load()) (void)app.platform().windows().request(core::kNotchLabel, req::Show{});
  });
}

void apply_notch_click_through(const core::App& app) {
  core::on_main_thread(app, [app] {
    const bool interactive = app.state().notch_interactive.load();
    (void)app.platform().windows().request(core::kNotchLabel, req::SetIgnoreCursorEvents{!interactive});
  });
}

// On a composited screen, a call without a compositing change asks nothing. After a change, the
// window receives the nullopt region, which shows it whole. Without compositing, a failed copy of
// the hit rectangle counts as an empty one, so nothing shows.
void cut_notch_window(const core::App& app, bool compositing_changed) {
  core::on_main_thread(app, [app, compositing_changed] {
    auto& windows = app.platform().windows();
    const bool composited = windows.composited();
    if (composited && !compositing_changed) return;
    const core::HitRect rect = app.state().hit_rect.copy().value_or(core::HitRect{});
    (void)windows.request(core::kNotchLabel, req::SetVisibleRegion{rules::notch_visible_region(composited, rect)});
  });
}

// The capture exclusion is applied before any show, so a screenshot taken while the window appears
// leaves it out.
void apply_notch_prefs(const core::App& app, const core::DesktopPrefs& prefs) {
  auto& platform = app.platform();
  if (!notch_exists(app)) return;
  auto& state = app.state();
  core::apply_notch_capture_exclusion(app);
  (void)platform.events().emit_to(core::kNotchLabel, "notch:prefs", core::desktop_prefs_to_json(prefs));
  if (prefs.notch_enabled) {
    place_notch_window(app);
    if (!state.notch_hidden_fullscreen.load()) show_notch_through_ready_gate(app);
  } else {
    (void)platform.events().emit_to(core::kNotchLabel, "notch:close");
    (void)platform.windows().request(core::kNotchLabel, req::Hide{});
  }
}

// Runs with default NotchThreadSettings.
void start_notch_threads(core::App app) { start_notch_threads(std::move(app), NotchThreadSettings{}); }

// The exchange posts the click-through change only when notch_interactive goes from false to true.
// The front window is remembered unless it is the panel itself; when the panel's own handle cannot
// be read, any front window is remembered.
void focus_notch_window(const core::App& app) {
  auto& platform = app.platform();
  auto& state = app.state();
  state.notch_open.store(true);
  if (!state.notch_interactive.exchange(true)) apply_notch_click_through(app);
  wake_notch_pointer_thread(app);

  const Result<platform::NativeWindow> own = platform.windows().native_handle(core::kNotchLabel);
  if (const std::optional<platform::NativeWindow> front = platform.screen().foreground_window()) {
    // The panel itself in front is nothing to give the focus back to later.
    if (!own || *front != *own) (void)state.remembered_foreground_window.replace(*front);
  }
  (void)platform.windows().request(core::kNotchLabel, req::SetFocusable{true});
  (void)platform.windows().request(core::kNotchLabel, req::Focus{});
}

// had_focus is read before the panel is made unfocusable. take() empties the remembered window, so
// it is restored at most once per opening.
void restore_foreground_window(const core::App& app) {
  auto& platform = app.platform();
  auto& state = app.state();
  state.notch_shown_in_fullscreen.store(false);
  const bool had_focus = platform.windows().is_focused(core::kNotchLabel).value_or(false);
  const std::optional<platform::NativeWindow> remembered =
      state.remembered_foreground_window.take().value_or(std::nullopt);
  (void)platform.windows().request(core::kNotchLabel, req::SetFocusable{false});
  // Never forced: when the user went elsewhere meanwhile, or the window is gone, focus stays put.
  if (had_focus && remembered && platform.screen().is_window(*remembered)) {
    (void)platform.screen().set_foreground_window(*remembered);
  }
}

// An open panel is not placed again, so it does not move under the user. Over a full-screen
// application, it is marked as shown there.
void open_notch(const core::App& app) {
  auto& state = app.state();
  if (!state.notch_ready.load()) return;
  if (!state.notch_open.load()) place_notch_window(app);
  if (state.notch_hidden_fullscreen.load()) state.notch_shown_in_fullscreen.store(true);
  show_notch_through_ready_gate(app);
  focus_notch_window(app);
  (void)app.platform().events().emit_to(core::kNotchLabel, "notch:open", R"({"focus":true})");
}

void toggle_notch_window(const core::App& app) {
  if (!notch_exists(app)) return;
  if (app.state().notch_open.load()) {
    // Closing is the page's: it animates, then reports the closed panel with notch_set_open.
    (void)app.platform().events().emit_to(core::kNotchLabel, "notch:close");
    return;
  }
  open_notch(app);
}

void show_notch_window(const core::App& app) {
  if (!notch_exists(app)) return;
  auto& state = app.state();
  if (!state.notch_open.load()) place_notch_window(app);
  if (state.notch_hidden_fullscreen.load()) state.notch_shown_in_fullscreen.store(true);
  show_notch_through_ready_gate(app);
}

// "notch:capture" is emitted even when open_notch returned early because the page was not ready.
void trigger_notch_capture(const core::App& app) {
  if (!notch_exists(app)) return;
  open_notch(app);
  (void)app.platform().events().emit_to(core::kNotchLabel, "notch:capture");
}

// The flags are cleared before the click-through and cut requests are posted, so those requests
// read the reset notch_interactive value and the empty rectangle. A failed load is noted for the
// watchdog; any other load is noted as started now.
void reset_notch_state(const core::App& app, const std::string& label, bool failed) {
  auto& platform = app.platform();
  auto& state = app.state();
  state.notch_ready.store(false);
  state.notch_open.store(false);
  state.notch_pointer_inside.store(false);
  (void)state.hit_rect.replace(core::HitRect{});
  state.notch_interactive.store(false);
  apply_notch_click_through(app);
  cut_notch_window(app);
  wake_notch_pointer_thread(app);
  const platform::Instant now = platform.clock().now();
  (void)state.notch_reload.update([&](core::NotchReloadState& reload) {
    if (failed) {
      rules::note_page_failed(reload);
    } else {
      rules::note_load_started(reload, now);
    }
  });
  (void)platform.windows().request(label, req::Hide{});
  // The document that took Escape for a capture is gone and can never give it back: left
  // grabbed, Escape would stop working in every other application.
  app.release_notch_escape();
}

}  // namespace ovix::notch
