/*
 * Builds the notch and overlay windows, applies preferences to the notch, registers the global
 * shortcuts, toggles the panel and resets it on page loads. Every routine works through
 * app.platform() window and event requests and the shared flags in app.state(): notch_ready,
 * notch_open, notch_interactive and notch_hidden_fullscreen gate what is shown, and
 * registered_shortcuts holds what must be unregistered next time. Routines that touch the notch
 * return early while no window with kNotchLabel exists, so create_notch_window must run before
 * they have any effect.
 */
#include "notch/notch_api.h"

#include <algorithm>

#include "app/init_script.h"
#include "app/navigation.h"
#include "app/webview_handlers.h"
#include "base/format.h"
#include "base/log.h"
#include "config/url_rules.h"

namespace ovix::notch {

namespace req = platform::request;

// The window starts hidden, transparent, undecorated, unfocusable and always on top. After it is
// built it is set to ignore the cursor, so the panel stays click-through until toggle_notch_window
// turns that off. A failed build returns its error; the result of the click-through request is not
// checked.
Status create_notch_window(const app::App& app) {
  platform::WindowSpec settings;
  settings.label = kNotchLabel;
  settings.page = platform::PageLocation::remote(config::app_url("/desktop/notch").serialize());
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
  settings.init_script = app::desktop_init_script(app, app::WindowKind::Notch);
  settings.on_permission = [](const platform::PageCaller& caller, platform::PermissionKind kind) {
    return app::notch_kind_filter(caller, kind);
  };
  settings.on_navigation = [app](const std::string& url) { return app::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return app::on_new_window_request(app, url, features);
  };
  settings.on_page_load = [app](const std::string& label, const std::string& url, platform::PageLoadEvent event) {
    app::on_notch_page_load(app, label, url, event);
  };
  // Loss of focus is only forwarded to the page as "notch:blur"; the event itself always proceeds.
  settings.on_event = [app](const std::string&, const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::Blurred) {
      (void)app.platform().events().emit_to(kNotchLabel, "notch:blur");
    }
    return platform::EventDecision::Proceed;
  };
  auto& windows = app.platform().windows();
  if (auto built = windows.create(std::move(settings)); !built) return built;
  (void)windows.request(kNotchLabel, req::SetIgnoreCursorEvents{true});
  return ok_status();
}

// Content protection follows notch_hide_from_capture, and the page always receives the full
// preferences as JSON before the window is shown or hidden.
void apply_notch_prefs(const app::App& app, const app::DesktopPrefs& prefs) {
  auto& platform = app.platform();
  if (!platform.windows().exists(kNotchLabel)) return;
  auto& state = app.state();
  (void)platform.windows().request(kNotchLabel, req::SetContentProtected{prefs.notch_hide_from_capture});
  (void)platform.events().emit_to(kNotchLabel, "notch:prefs", app::desktop_prefs_to_json(prefs));
  // When the panel is disabled, the page is told to close before the window is hidden, so the
  // page's open state is cleared too.
  if (prefs.notch_enabled) {
    // Shown only once its page reported ready, and not over a full-screen application.
    if (state.notch_ready.load() && !state.notch_hidden_fullscreen.load()) {
      (void)platform.windows().request(kNotchLabel, req::Show{});
    }
  } else {
    (void)platform.events().emit_to(kNotchLabel, "notch:close");
    (void)platform.windows().request(kNotchLabel, req::Hide{});
  }
}

// Does nothing: the copied app is discarded.
void start_notch_threads(app::App app) {
  // The pointer and watchdog threads come with the notch panel's own work.
  (void)app;
}

// Calling this again is harmless: an existing overlay returns success without being rebuilt.
// Unlike the notch, the overlay is always content protected and has no permission, page-load or
// window-event handlers.
Status ensure_overlay_window(const app::App& app) {
  auto& windows = app.platform().windows();
  if (windows.exists(kOverlayLabel)) return ok_status();
  platform::WindowSpec settings;
  settings.label = kOverlayLabel;
  settings.page = platform::PageLocation::remote(config::app_url("/desktop/overlay").serialize());
  settings.title = "Ovix";
  settings.decorations = false;
  settings.transparent = true;
  settings.background = platform::Rgba{0, 0, 0, 0};
  settings.shadow = false;
  settings.resizable = false;
  settings.minimizable = false;
  settings.maximizable = false;
  settings.always_on_top = true;
  settings.skip_taskbar = true;
  settings.visible = false;
  settings.focused = false;
  settings.focusable = false;
  settings.file_drop_handling = false;
  settings.init_script = app::desktop_init_script(app, app::WindowKind::Overlay);
  settings.on_navigation = [app](const std::string& url) { return app::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return app::on_new_window_request(app, url, features);
  };
  if (auto built = windows.create(std::move(settings)); !built) return built;
  (void)windows.request(kOverlayLabel, req::SetContentProtected{true});
  return ok_status();
}

// A failure is only logged, so start-up continues without an overlay; ensure_overlay_window can
// try again later.
void precreate_overlay(const app::App& app) {
  if (auto built = ensure_overlay_window(app); !built) {
    log_warning(log_target::overlay, ovix::format("overlay window failed: {}", built.error()));
  }
}

namespace {

// Replaces every "CmdOrCtrl" with "Ctrl" for the error text, e.g. "CmdOrCtrl+Shift+Space" becomes
// "Ctrl+Shift+Space". The search resumes at the replaced spot, which cannot loop because "Ctrl"
// does not contain "CmdOrCtrl".
std::string shown_accelerator(std::string accelerator) {
  const std::string from = "CmdOrCtrl";
  for (auto at = accelerator.find(from); at != std::string::npos; at = accelerator.find(from, at)) {
    accelerator.replace(at, from.size(), "Ctrl");
  }
  return accelerator;
}

}  // namespace

Status register_shortcuts(const app::App& app, const app::DesktopPrefs& prefs) {
  auto& shortcuts = app.platform().shortcuts();
  auto& state = app.state();
  // take() empties the stored list, so the held shortcuts are dropped before any early return
  // below. A paused or disabled state therefore leaves nothing registered.
  for (const auto& held : state.registered_shortcuts.take().value_or(std::vector<std::string>{})) {
    (void)shortcuts.unregister_shortcut(held);
  }
  // While paused, the press timestamps are left as they are and nothing new is registered.
  if (state.shortcuts_paused.load()) return ok_status();
  (void)state.notch_key_pressed_at.replace(std::nullopt);
  (void)state.voice_key_pressed_at.replace(std::nullopt);
  if (!prefs.notch_enabled) return ok_status();

  std::vector<std::string> made;
  // Empty and duplicate accelerators are skipped. If the notch and capture keys are both
  // "Ctrl+Space", it is registered once, with the notch key's handler, because the notch key comes
  // first.
  for (const auto* accelerator : {&prefs.notch_shortcut, &prefs.notch_voice_shortcut, &prefs.notch_capture_shortcut}) {
    if (accelerator->empty() || std::find(made.begin(), made.end(), *accelerator) != made.end()) continue;
    // The address tells which preference field this is, since two fields may hold equal text.
    const bool is_notch_key = accelerator == &prefs.notch_shortcut;
    auto handler = [app, is_notch_key](platform::ShortcutState key) {
      // The talk and capture keys get their behaviour with the shortcut work; the notch key
      // already toggles the panel when it is let go.
      if (is_notch_key && key == platform::ShortcutState::Released) toggle_notch_window(app);
    };
    // Undoes every accelerator registered in this pass. Since registered_shortcuts was emptied
    // above, nothing remains registered or recorded.
    if (auto registered = shortcuts.register_shortcut(*accelerator, handler); !registered) {
      for (const auto& undo : made) (void)shortcuts.unregister_shortcut(undo);
      return fail(ovix::format("{} is already used by another app or by your system. Pick another shortcut.",
                               shown_accelerator(*accelerator)));
    }
    made.push_back(*accelerator);
  }
  (void)state.registered_shortcuts.replace(std::move(made));
  return ok_status();
}

// When the panel is open, this only asks the page to close it. When the page is not ready, nothing
// happens. Otherwise the panel is marked open, click-through is switched off only on the
// false-to-true change of notch_interactive, and the window is shown, made focusable and focused
// before the page is told to open.
void toggle_notch_window(const app::App& app) {
  auto& platform = app.platform();
  if (!platform.windows().exists(kNotchLabel)) return;
  auto& state = app.state();
  if (state.notch_open.load()) {
    (void)platform.events().emit_to(kNotchLabel, "notch:close");
    return;
  }
  if (!state.notch_ready.load()) return;
  state.notch_open.store(true);
  if (!state.notch_interactive.exchange(true)) {
    (void)platform.windows().request(kNotchLabel, req::SetIgnoreCursorEvents{false});
  }
  (void)platform.windows().request(kNotchLabel, req::Show{});
  (void)platform.windows().request(kNotchLabel, req::SetFocusable{true});
  (void)platform.windows().request(kNotchLabel, req::Focus{});
  (void)platform.events().emit_to(kNotchLabel, "notch:open", "{\"focus\":true}");
}

// The flags are cleared and the hit rectangle emptied, so the panel is treated as fresh and
// click-through again. A failed load only sets reload_requested; any other load records
// loading_since as now and clears the request.
void reset_notch_state(const app::App& app, const std::string& label, bool failed) {
  auto& platform = app.platform();
  auto& state = app.state();
  state.notch_ready.store(false);
  state.notch_open.store(false);
  state.notch_pointer_inside.store(false);
  state.notch_interactive.store(false);
  (void)state.hit_rect.replace(commands::HitRect{});
  (void)platform.windows().request(label, req::SetIgnoreCursorEvents{true});
  const auto now = platform.clock().now();
  (void)state.notch_reload.update([&](NotchReloadState& reload) {
    if (failed) {
      reload.reload_requested = true;
    } else {
      reload.loading_since = now;
      reload.reload_requested = false;
    }
  });
  (void)platform.windows().request(label, req::Hide{});
}

}  // namespace ovix::notch
