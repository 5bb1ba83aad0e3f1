#pragma once
// The GTK platform's assembly: every facility of the backend, built once per process.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/screen.h"
#include "platform/gtk/autostart.h"
#include "platform/gtk/deep_links.h"
#include "platform/gtk/log_file.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/system_settings.h"
#include "platform/gtk/shortcuts.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/window_state.h"
#include "platform/gtk/windows.h"

namespace ovix::platform::gtk {

class TestHooks;

class GtkPlatform final : public Platform {
 public:
  GtkPlatform(std::vector<std::string> args);
  ~GtkPlatform() override;

  EventLoop& loop() override { return loop_; }
  WindowShell& windows() override { return windows_; }
  Events& events() override { return events_; }
  Tray& tray() override { return tray_; }
  GlobalShortcuts& shortcuts() override { return shortcuts_; }
  Notifications& notifications() override { return notifications_; }
  Opener& opener() override { return opener_; }
  Autostart& autostart() override { return autostart_; }
  DeepLinks& deep_links() override { return deep_links_; }
  StoreFacility& stores() override { return *stores_; }
  Screen& screen() override { return screen_; }
  Clock& clock() override { return clock_; }
  RandomSource& random() override { return random_; }
  SystemSettings& system() override { return system_; }

  Result<bool> build(AppWiring wiring) override;
  int run(RunEventHandler on_run_event) override;

  GtkWindows& gtk_windows() { return windows_; }
  GtkTray& gtk_tray() { return tray_; }
  GtkLoop& gtk_loop() { return loop_; }

 private:
  // Starts one facility; true when this start handed over to a running instance.
  Result<bool> start_facility(const FacilityRegistration& registration, const std::string& identifier);
  void on_second_instance(std::vector<std::string> args, std::filesystem::path cwd);
  void watch_theme();
  // The desktop's light/dark settings reported a change (any thread).
  void theme_signal();
  void theme_maybe_changed();
  // SIGTERM (a logout), SIGINT and SIGHUP end the program the orderly way, while the loop runs.
  void watch_end_signals();
  void unwatch_end_signals();

  std::vector<std::string> args_;
  GtkLoop loop_;
  GtkWindows windows_{loop_};
  GtkEvents events_{loop_, windows_};
  GtkTray tray_;
  X11Shortcuts shortcuts_{loop_};
  // The desktop entry and icon that scripts/register-desktop-entry.sh installs.
  GtkNotifications notifications_{{"Ovix", "ovix-desktop", "ovix-desktop"}};
  GtkOpener opener_;
  XdgAutostart autostart_;
  ArgDeepLinks deep_links_;
  X11Screen screen_;
  SystemClock clock_;
  SystemRandom random_;
  XdgSystem system_;
  std::unique_ptr<StoreFacility> stores_;
  std::unique_ptr<WindowState> window_state_;
  std::unique_ptr<LogFileSink> log_sink_;
  SingleInstance single_instance_;
  AppWiring wiring_;
  bool built_ = false;
  std::optional<bool> last_apps_light_;
  std::optional<bool> last_taskbar_light_;
  std::vector<unsigned> end_signal_sources_;
#ifdef OVIX_E2E_HOOKS
  std::unique_ptr<TestHooks> hooks_;  // test builds only
#endif
};

}  // namespace ovix::platform::gtk
