#pragma once
// The program's ordinary windows: "main" on the built-in start page and "window-N" on service pages.
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/init_script.h"
#include "core/windows.h"
#include "platform/system.h"
#include "platform/window.h"

namespace ovix::app {

// The background of a new window: white on a light app theme, else (17, 16, 16).
using core::kDarkBackground;
using core::kLightBackground;

// Whether the desktop paints `scope` (application windows, or the panel that holds the tray)
// light: true for light, false for dark, none when it cannot be read.
std::optional<bool> read_personalize_flag(const core::App& app, platform::ThemeScope scope);

// Gives a main or secondary window its init script, handlers, frame and background.
void configure_app_window(platform::WindowSpec& settings, const core::App& app, core::WindowKind kind);

// Builds "main" on the start page and attaches the close and theme listener.
Status create_main_window(const core::App& app);

// Builds "window-N" (N from the state's counter, never reused) on the service page of `path`,
// or the service's home when the path is refused. Returns the label.
Result<std::string> open_secondary_window(const core::App& app, std::string_view path);

}  // namespace ovix::app
