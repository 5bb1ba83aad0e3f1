/*
 * Builds and drives the notch window. create_notch_window makes a hidden, transparent,
 * unfocusable, always-on-top tool window on the service page and routes its permission,
 * navigation, page-load and window events here. It then makes the window click-through and cuts
 * it. Placement always runs on the main loop: it picks a monitor, moves and sizes the window,
 * stores the placement for the pointer thread, wakes that thread, and sends geometry only when it
 * changed. Each new page load resets the panel's state.
 */
#include "notch/window.h"

#include <optional>
#include <vector>

#include "config/url_rules.h"
#include "core/init_script.h"
#include "core/navigation.h"
#include "core/main_thread.h"
#include "core/windows.h"
#include "notch/panel.h"
#include "notch/placement.h"
#include "notch/threads.h"

namespace ovix::notch {

namespace req = platform::request;

std::string notch_page_url() { return config::app_url("/desktop/notch").serialize(); }

Status create_notch_window(const core::App& app) {
  platform::WindowSpec settings;
  settings.label = core::kNotchLabel;
  settings.page = platform::PageLocation::remote(notch_page_url());
  settings.title = "Ovix Notch";
  settings.inner_size = platform::LogicalSize{720, 720};
  settings.resizable = false;
  settings.minimizable = false;
  settings.maximizable = false;
  settings.visible = false;
  settings.transparent = true;
  settings.decorations = false;
  settings.shadow = false;
  settings.focused = false;
  settings.background = platform::Rgba{0, 0, 0, 0};
  settings.skip_taskbar = true;
  settings.always_on_top = true;
  settings.focusable = false;
  settings.tool_window = true;
  settings.file_drop_handling = false;
  settings.clipboard_access = true;
  settings.init_script = core::desktop_init_script(app, core::WindowKind::Notch);
  settings.on_permission = [](const platform::PageCaller& caller, platform::PermissionKind kind) {
    return notch_kind_filter(caller, kind);
  };
  settings.on_navigation = [app](const std::string& url) { return core::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return core::on_new_window_request(app, url, features);
  };
  settings.on_page_load = [app](const std::string& label, const std::string& url, platform::PageLoadEvent event) {
    on_notch_page_load(app, label, url, event);
  };
  settings.on_event = [app](const std::string&, const platform::WindowEvent& event) {
    return on_notch_window_event(app, event);
  };
  auto& windows = app.platform().windows();
  // On failure the creation error is returned, and no later request or cut is made.
  if (auto built = windows.create(std::move(settings)); !built) return built;
  // Click-through from the start: a hidden frame of 720 x 720 must never swallow a click.
  (void)windows.request(core::kNotchLabel, req::SetIgnoreCursorEvents{true});
  cut_notch_window(app);
  return ok_status();
}

platform::EventDecision on_notch_window_event(const core::App& app, const platform::WindowEvent& event) {
  // The page is told of every focus loss; the emit's result is ignored.
  if (event.kind == platform::WindowEventKind::Blurred) {
    (void)app.platform().events().emit_to(core::kNotchLabel, "notch:blur");
  }
  // Only a compositing change re-cuts the window here; every event, these included, proceeds.
  if (event.kind == platform::WindowEventKind::CompositingChanged) cut_notch_window(app, true);
  return platform::EventDecision::Proceed;
}

namespace {

void place_now(const core::App& app) {
  auto& platform = app.platform();
  auto& state = app.state();
  auto& screen = platform.screen();
  // One snapshot, so the monitor choice and the cursor test use the same preference.
  const core::DesktopPrefs prefs = core::prefs_snapshot(state);

  std::optional<platform::PhysicalPosition> cursor;
  std::vector<platform::Monitor> monitors;
  // The cursor and monitor list are read only when the notch follows the cursor, and the list only
  // once a cursor position is known. Otherwise both stay empty for choose_notch_monitor.
  if (rules::follows_cursor(prefs.notch_display)) {
    if (auto at = screen.cursor_position()) cursor = *at;
    if (cursor) monitors = screen.monitors();
  }
  const std::optional<platform::Monitor> monitor =
      rules::choose_notch_monitor(prefs.notch_display, cursor, monitors, screen.primary_monitor());
  // With no monitor chosen, the window is not moved, nothing is stored and the pointer thread is
  // not woken.
  if (!monitor) return;

  const rules::PlacedNotch placed = rules::place_on_monitor(*monitor);
  auto& windows = platform.windows();
  (void)windows.request(core::kNotchLabel, req::SetPosition{placed.frame.position});
  (void)windows.request(core::kNotchLabel, req::SetSize{placed.frame.size});
  // Again after the resize: a window manager may keep a resized window's centre where it was.
  (void)windows.request(core::kNotchLabel, req::SetPosition{placed.frame.position});

  (void)state.notch_placement.replace(placed.placement);
  // Woken after the new placement is stored, so its next pass reads that placement instead of
  // waiting for the pointer to move.
  wake_notch_pointer_thread(app);
  // Starts true: if the update does not run its lambda, the geometry is still sent to the page.
  bool changed = true;
  (void)state.last_notch_geometry.update([&](std::optional<core::NotchGeometry>& stored) {
    // Compared with the stored value before it is overwritten, inside the same lock.
    changed = rules::geometry_changed(stored, placed.geometry);
    stored = placed.geometry;
  });
  if (changed) {
    (void)platform.events().emit_to(core::kNotchLabel, "notch:geometry", rules::write_notch_geometry(placed.geometry));
  }
}

}  // namespace

void place_notch_window(const core::App& app) {
  // `app` is captured by value, so the posted placement does not depend on the caller's reference.
  core::on_main_thread(app, [app] { place_now(app); });
}

void on_notch_page_load(const core::App& app, const std::string& label, const std::string&,
                        platform::PageLoadEvent event) {
  // Only a start resets the panel; the URL and every other load event are ignored.
  if (event == platform::PageLoadEvent::Started) reset_notch_state(app, label, false);
}

platform::PermissionDecision notch_kind_filter(const platform::PageCaller& caller, platform::PermissionKind kind) {
  using K = platform::PermissionKind;
  // Both tests must pass. A page of another origin in the notch window, or the service page in
  // another window, is denied every kind.
  if (caller.window_label != core::kNotchLabel || !config::is_service_origin(caller.origin)) {
    return platform::PermissionDecision::Deny;
  }
  switch (kind) {
    case K::Microphone:
    case K::ClipboardRead:
    // These three fall through to Allow; every other kind is denied by the default case.
    case K::Autoplay: return platform::PermissionDecision::Allow;
    default: return platform::PermissionDecision::Deny;
  }
}

}  // namespace ovix::notch
