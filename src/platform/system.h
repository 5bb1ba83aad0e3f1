#pragma once
// Settings and folders of the desktop session.
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace ovix::platform {

// Whose theme the desktop is asked about: application windows, or the panel that holds the tray.
enum class ThemeScope { Apps, System };

class SystemSettings {
 public:
  virtual ~SystemSettings() = default;
  // Whether the desktop paints `scope` light: true for light, false for dark, none when the
  // setting cannot be read.
  virtual std::optional<bool> uses_light_theme(ThemeScope scope) = 0;
  // Per-user folders named after the application's identifier. The log folder can be unknown
  // (the session names no usable folder for it); the text says why.
  virtual std::filesystem::path data_dir() = 0;
  virtual Result<std::filesystem::path> log_dir() = 0;
};

}  // namespace ovix::platform
