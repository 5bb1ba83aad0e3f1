/*
 * Builds the tray icon and its menu, picks the glyph that suits the taskbar theme, and routes menu
 * choices and icon clicks to the main window, the notch, the update check or quitting. create_tray
 * runs once at set-up. refresh_tray_icon can run again on theme changes and does nothing while no
 * tray with kTrayId exists.
 */
#include "app/tray.h"

#include "app/icons.h"
#include "app/run.h"
#include "app/windows.h"
#include "context/app_context.h"
#include "notch/panel.h"

namespace ovix::app {

std::vector<platform::TrayMenuEntry> tray_menu_entries() {
  using E = platform::TrayMenuEntry;
  return {
      E::item(tray_item::show, "Open Ovix"),
      E::item(tray_item::new_chat, "New Chat"),
      E::item(tray_item::notch, "Open Notch"),
      E::divider(),
      E::item(tray_item::check_updates, "Check for Updates\u2026"),
      E::divider(),
      E::item(tray_item::quit, "Quit Ovix"),
  };
}

std::optional<platform::RgbaImage> tray_icon_for_theme(const core::App& app) {
  // A system theme that cannot be read counts as dark, which gives the white glyph.
  const bool light_taskbar = read_personalize_flag(app, platform::ThemeScope::System).value_or(false);
  auto decoded = decode_png(light_taskbar ? light_taskbar_tray_png() : dark_taskbar_tray_png());
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

Status create_tray(const core::App& app) {
  platform::TraySpec settings;
  settings.id = kTrayId;
  settings.tooltip = kTrayTooltip;
  settings.menu = tray_menu_entries();
  settings.menu_on_left_click = false;
  settings.on_menu = [app](const std::string& item) { on_tray_menu_event(app, item); };
  settings.on_icon = [app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); };
  settings.icon = tray_icon_for_theme(app);
  // If the themed glyph does not decode, the default window icon stands in. That icon can itself
  // be none.
  if (!settings.icon) settings.icon = default_window_icon(app.context());
  return app.platform().tray().create(std::move(settings));
}

void refresh_tray_icon(const core::App& app) {
  auto& tray = app.platform().tray();
  // With no tray there is nothing to update, and a glyph that fails to decode leaves the current
  // icon in place.
  if (!tray.exists(kTrayId)) return;
  auto icon = tray_icon_for_theme(app);
  if (!icon) return;
  (void)tray.set_icon(kTrayId, std::move(*icon));
}

void on_tray_menu_event(const core::App& app, const std::string& item_id) {
  auto& events = app.platform().events();
  if (item_id == tray_item::show) {
    core::show_main_window(app);
  } else if (item_id == tray_item::new_chat) {
    // New Chat first shows the main window, then emits a navigation to "/" and the new-chat event
    // to every window, in that order. Both payloads are JSON texts: a quoted string and null.
    core::show_main_window(app);
    (void)events.emit_to_all("desktop:navigate", "\"/\"");
    (void)events.emit_to_all("desktop:new-chat", "null");
  } else if (item_id == tray_item::notch) {
    notch::toggle_notch_window(app);
  } else if (item_id == tray_item::check_updates) {
    core::show_main_window(app);
    (void)events.emit_to_all("desktop:check-updates", "null");
  } else if (item_id == tray_item::quit) {
    // Quit goes through quit_program, so the exit that follows is not held back by
    // minimize-to-tray.
    quit_program(app);
  }
}

void on_tray_icon_event(const core::App& app, const platform::TrayIconEvent& event) {
  // Every icon event reaches the platform's tracker first. Only a left-button release on a click
  // shows the main window, so a press alone or a right click does not.
  app.platform().tray().track_icon_event(event);
  if (event.kind == platform::TrayIconEvent::Kind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::MouseButtonState::Up) {
    core::show_main_window(app);
  }
}

}  // namespace ovix::app
