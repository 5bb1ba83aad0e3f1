#pragma once
// The labels by which every part of the program addresses its windows, and the one request
// sequence several parts make of the main window.
#include <string_view>

#include "core/app.h"

namespace ovix::core {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kSecondaryLabelPrefix = "window-";
inline constexpr const char* kNotchLabel = "notch";
inline constexpr const char* kOverlayLabel = "overlay";

// The background of the main and secondary windows: white on a light app theme, else (17, 16, 16).
inline constexpr platform::Rgba kLightBackground{255, 255, 255, 255};
inline constexpr platform::Rgba kDarkBackground{17, 16, 16, 255};

// True for "main" and every "window-N": the windows a user closes to leave the program.
bool is_app_window_label(std::string_view label);

// Un-minimises, shows and focuses "main"; nothing when it is gone.
void show_main_window(const App& app);

}  // namespace ovix::core
