#pragma once
// The tray icon: the program's handle while every window is hidden.
#include <optional>
#include <vector>

#include "core/app.h"
#include "platform/tray.h"

namespace ovix::app {

inline constexpr const char* kTrayId = "ovix-tray";
inline constexpr const char* kTrayTooltip = "Ovix";

namespace tray_item {
inline constexpr const char* show = "tray-show";
inline constexpr const char* new_chat = "tray-new-chat";
inline constexpr const char* notch = "tray-notch";
inline constexpr const char* check_updates = "tray-check-updates";
inline constexpr const char* quit = "tray-quit";
}  // namespace tray_item

// The menu, in order: five items and two separators.
std::vector<platform::TrayMenuEntry> tray_menu_entries();

// The glyph for the taskbar's theme: near black on a light taskbar,
// white otherwise; none when the image cannot be decoded.
std::optional<platform::RgbaImage> tray_icon_for_theme(const core::App& app);

// Builds the tray; its failure ends start-up.
Status create_tray(const core::App& app);

// Puts the glyph for the current taskbar theme on the tray; every failure is silent.
void refresh_tray_icon(const core::App& app);

void on_tray_menu_event(const core::App& app, const std::string& item_id);
void on_tray_icon_event(const core::App& app, const platform::TrayIconEvent& event);

}  // namespace ovix::app
