#include "notch/commands.h"

#include "base/json.h"
#include "config/url_rules.h"
#include "core/state.h"
#include "core/windows.h"
#include "notch/hit_rect.h"
#include "notch/panel.h"
#include "notch/placement.h"
#include "notch/threads.h"
#include "notch/watchdog_pass.h"
#include "notch/window.h"

namespace ovix::notch {

namespace {

bool notch_exists(const core::App& app) { return app.platform().windows().exists(core::kNotchLabel); }

}  // namespace

void notch_focus(const core::App& app) {
  if (notch_exists(app)) focus_notch_window(app);
}

void notch_set_open(const core::App& app, bool open) {
  const bool was_open = app.state().notch_open.exchange(open);
  if (open != was_open) wake_notch_pointer_thread(app);
  if (!open && was_open && notch_exists(app)) restore_foreground_window(app);
}

void notch_page_ready(const core::App& app) {
  if (!notch_exists(app)) return;
  auto& state = app.state();
  state.notch_ready.store(true);
  (void)state.notch_reload.replace(rules::fresh_reload_state(app.platform().clock().now()));
  if (!core::prefs_snapshot(state).notch_enabled) return;
  place_notch_window(app);
  // Sent again even when the placement sent it: the new page may have missed the first one.
  if (auto geometry = state.last_notch_geometry.copy().value_or(std::nullopt)) {
    (void)app.platform().events().emit_to(core::kNotchLabel, "notch:geometry", rules::write_notch_geometry(*geometry));
  }
  if (!state.notch_hidden_fullscreen.load()) show_notch_through_ready_gate(app);
}

void notch_page_failed(const core::App& app) {
  if (!notch_exists(app)) return;
  if (app.state().notch_open.load()) restore_foreground_window(app);
  reset_notch_state(app, core::kNotchLabel, true);
}

std::optional<core::NotchGeometry> notch_get_geometry(const core::App& app) {
  return app.state().last_notch_geometry.copy().value_or(std::nullopt);
}

void notch_set_hit_rect(const core::App& app, const core::HitRect& rect) {
  (void)app.state().hit_rect.replace(rules::clamp_hit_rect(rect));
  cut_notch_window(app);
  wake_notch_pointer_thread(app);
}

Status notch_open_in_app(const core::App& app, const std::string& path) {
  const std::optional<std::string> in_app = config::to_in_app_path(path);
  if (!in_app) return fail("That page can't be opened.");
  core::show_main_window(app);
  return app.platform().events().emit_to(core::kMainLabel, "desktop:navigate", json::quote(*in_app));
}

Status notch_open_privacy_settings(const core::App&, const std::string&) {
  // This desktop has no page that grants or withdraws screen capture or the microphone per
  // application: any X client may read the screen, and the sound server asks nobody. Sending the
  // user to a settings panel that cannot change either would mislead, so the page is told there
  // is none, whatever kind it asks for.
  return fail("There is no settings page for that here.");
}

}  // namespace ovix::notch
