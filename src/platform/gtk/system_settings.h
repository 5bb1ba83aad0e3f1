#pragma once
// The desktop's light/dark settings and the per-user folders of a freedesktop.org session.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/system.h"

namespace ovix::platform::gtk {

class XdgSystem final : public SystemSettings {
 public:
  XdgSystem() = default;
  ~XdgSystem() override;
  XdgSystem(const XdgSystem&) = delete;
  XdgSystem& operator=(const XdgSystem&) = delete;

  void configure(const std::string& identifier);
  std::optional<bool> uses_light_theme(ThemeScope scope) override;
  std::filesystem::path data_dir() override { return data_dir_; }
  Result<std::filesystem::path> log_dir() override { return log_dir_; }
  // The windows' light/dark: the desktop's colour scheme, else the GTK theme. True light, false
  // dark, none unknown. The application's own dark-theme switch, which the window theme sets, is
  // not the desktop's: the value it had before the program first changed it stands for the desktop.
  std::optional<bool> prefers_light();
  // The panel's: Xfce's own setting where that panel runs, else the colour scheme where the
  // desktop states one, else none. Panels of other desktops may be dark under light windows, so
  // the GTK theme answers only for a panel that says it is drawn in it.
  std::optional<bool> taskbar_light();

  // From now on `changed` runs (on this thread's main context) whenever a setting that either
  // answer reads may have changed; settings of no concern to them are let pass. Main thread.
  void watch(std::function<void()> changed);
  void unwatch();

 private:
  std::filesystem::path data_dir_;
  Result<std::filesystem::path> log_dir_ = fail("the log folder is not known yet");
  std::optional<bool> desktop_prefers_dark_theme_;

  std::function<void()> changed_;
  unsigned long theme_name_signal_ = 0;
  unsigned long prefer_dark_signal_ = 0;
  void* bus_ = nullptr;  // GDBusConnection, while watched
  unsigned portal_subscription_ = 0;
  unsigned xfconf_subscription_ = 0;
  unsigned panel_watch_ = 0;
};

}  // namespace ovix::platform::gtk
