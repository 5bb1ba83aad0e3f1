#pragma once
// Settings and folders of the desktop session.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace ovix::platform {

class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  // The desktop's light-theme flags: "AppsUseLightTheme" (application windows) and
  // "SystemUsesLightTheme" (the panel that holds the tray). true for light, false for dark,
  // none when the setting cannot be read.
  virtual std::optional<bool> personalize_flag(std::string_view name) = 0;
  // Per-user folders named after the application's identifier. The log folder can be unknown
  // (the session names no usable folder for it); the text says why.
  virtual std::filesystem::path data_dir() = 0;
  virtual Result<std::filesystem::path> log_dir() = 0;
};

}  // namespace ovix::platform
