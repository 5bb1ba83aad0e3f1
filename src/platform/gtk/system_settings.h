#pragma once
// The desktop's light/dark setting and the per-user folders of a freedesktop.org session.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/system.h"

namespace ovix::platform::gtk {

class XdgSystem final : public SystemSettings {
 public:
  void configure(const std::string& identifier);
  std::optional<bool> uses_light_theme(ThemeScope scope) override;
  std::filesystem::path data_dir() override { return data_dir_; }
  Result<std::filesystem::path> log_dir() override { return log_dir_; }
  // The desktop's colour-scheme preference: true light, false dark, none unknown. The
  // application's own dark-theme switch, which the window theme sets, is not the desktop's: the
  // value it had before the program first changed it stands for the desktop.
  std::optional<bool> prefers_light();

 private:
  std::filesystem::path data_dir_;
  Result<std::filesystem::path> log_dir_ = fail("the log folder is not known yet");
  std::optional<bool> desktop_prefers_dark_theme_;
};

}  // namespace ovix::platform::gtk
