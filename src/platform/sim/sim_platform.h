#pragma once
// An in-memory platform for tests: a main-thread queue the test pumps, a record of every window
// request, emission, opener call, notification and exit, a clock moved by hand, simulated
// monitors and pointer, and a way to send a page's command from the page a window shows.
//
// Each concept has its own header beside this one; this one brings them all.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lifecycle.h"
#include "platform/platform.h"
#include "platform/sim/clock_random.h"
#include "platform/sim/events.h"
#include "platform/sim/loop.h"
#include "platform/sim/screen.h"
#include "platform/sim/services.h"
#include "platform/sim/shortcuts.h"
#include "platform/sim/system.h"
#include "platform/sim/tray.h"
#include "platform/sim/windows.h"

namespace ovix::platform::sim {

class SimPlatform final : public Platform {
 public:
  // `root` holds the data and log folders; a fresh temporary folder when empty (removed at the end).
  explicit SimPlatform(std::filesystem::path root = {});
  ~SimPlatform() override;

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
  // Runs set-up and the ready event, then pumps until an exit goes through. A failed set-up
  // returns its exit code at once, as the desktop backend's process ends.
  int run(RunEventHandler on_run_event) override;

  // Step by step, for scenario tests: set-up and the ready event, without pumping further; the
  // set-up's error when it failed (`start_failure` then says how the process would end).
  Status start(RunEventHandler on_run_event);
  // The end of `run` for a test that drove the loop itself, as every backend leaves: the loop
  // closes to posts, the wiring's shutdown runs (one that throws is logged), the shortcuts are
  // given back, the windows go and the stores are saved. Once only; `run` does it by itself.
  void shut_down();

  // Sends a page's command from the window `label` through the real command sink (permission
  // tables first), pumps the loop, and returns the reply when one came. As on the desktop, the
  // caller's origin is the one of the page the window shows now, never one the test names: a
  // test that needs another caller loads that page into the window first (`SimWindows::load_page`).
  std::optional<CommandReply> invoke(const std::string& label, const std::string& command,
                                     CommandPayload payload = json::Json::object());
  // The same, without pumping or waiting: `on_reply` hears the reply when it comes.
  void invoke_async(const std::string& label, const std::string& command, CommandPayload payload,
                    std::function<void(CommandReply)> on_reply);

  // A second launch of the program with these arguments.
  void second_launch(std::vector<std::string> args, std::filesystem::path cwd = "/");
  // The session asks the program to end (a logout's SIGTERM on the real backend).
  void session_ends();
  // Later URLs of the program's scheme, as the system hands them over.
  void incoming_urls(const std::vector<std::string>& urls);
  // Makes `build` act as a second instance that hands its arguments to a running one.
  void simulate_running_instance(std::vector<std::string> args) { running_instance_args_ = std::move(args); }
  const std::optional<std::vector<std::string>>& handed_over() const { return handed_over_; }

  const AppWiring& wiring() const { return wiring_; }
  bool setup_ran() const { return setup_ran_; }
  const std::optional<std::string>& setup_error() const { return setup_error_; }
  // How the process would have ended after its set-up failed: the line for standard error and
  // the exit code.
  const std::optional<StartFailure>& start_failure() const { return start_failure_; }

  SimLoop& sim_loop() { return loop_; }
  SimWindows& sim_windows() { return windows_; }
  SimEvents& sim_events() { return events_; }
  SimTray& sim_tray() { return tray_; }
  SimShortcuts& sim_shortcuts() { return shortcuts_; }
  SimNotifications& sim_notifications() { return notifications_; }
  SimOpener& sim_opener() { return opener_; }
  SimAutostart& sim_autostart() { return autostart_; }
  SimDeepLinks& sim_deep_links() { return deep_links_; }
  SimScreen& sim_screen() { return screen_; }
  SimClock& sim_clock() { return clock_; }
  SimRandom& sim_random() { return random_; }
  SimSystem& sim_system() { return system_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  bool owns_root_ = false;
  SimLoop loop_;
  SimWindows windows_{loop_};
  SimEvents events_{loop_, windows_};
  SimTray tray_;
  SimShortcuts shortcuts_;
  SimNotifications notifications_{loop_};
  SimOpener opener_{loop_};
  SimAutostart autostart_;
  SimDeepLinks deep_links_;
  SimClock clock_;
  SimScreen screen_{clock_};
  SimRandom random_;
  SimSystem system_;
  std::unique_ptr<StoreFacility> stores_;
  AppWiring wiring_;
  bool setup_ran_ = false;
  bool shut_down_ = false;
  std::optional<std::string> setup_error_;
  std::optional<StartFailure> start_failure_;
  std::optional<std::vector<std::string>> running_instance_args_;
  std::optional<std::vector<std::string>> handed_over_;
};

}  // namespace ovix::platform::sim
