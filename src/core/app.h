#pragma once
// The application handle: a cheap copy that every part of the program, on any thread, reaches the
// platform, the embedded configuration and the shared state through.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/install_id.h"
#include "core/state.h"
#include "core/task_runtime.h"
#include "platform/platform.h"

namespace ovix {
struct AppContext;  // context/app_context.h
namespace context {
using AppContext = ::ovix::AppContext;
}
}  // namespace ovix

namespace ovix::core {

class App;

// What the assembly above lends the features: the tray and the ordinary windows are the shell's,
// but a command may open a secondary window or repaint the tray icon; the shortcuts sit above the
// notch, which must still give back the Escape key its page took when that page goes. The
// application is handed in rather than held, since the handle keeps these (a held copy would keep
// itself alive).
struct ShellServices {
  std::function<Result<std::string>(const App& app, std::string_view path)> open_secondary_window;
  std::function<void(const App& app)> refresh_tray_icon;
  std::function<void(const App& app)> release_notch_escape;
};

class App {
 public:
  // `version` is the package version of the embedded configuration, as text.
  App(platform::Platform& platform, std::shared_ptr<const context::AppContext> context, std::string version);

  platform::Platform& platform() const { return core_->platform; }
  // The embedded configuration; absent only in tests that run without one.
  const context::AppContext* context() const { return core_->context.get(); }
  const std::string& version() const { return core_->version; }
  // The install id of this run, determined by the first caller (the main window's builder).
  std::optional<std::string> install_id() const;

  // Registers the shared state; the first one registered stays, later ones are dropped.
  bool manage(std::unique_ptr<AppState> state) const;
  bool has_state() const;
  // The registered state. Asking before set-up registered it is a programming error that stops
  // the process.
  AppState& state() const;

  // Lent once by set-up. Before that, after `shut_down` (or in a test without the shell) opening a
  // window fails, and the tray refresh and the release of Escape do nothing.
  void lend_shell(ShellServices services) const;
  Result<std::string> open_secondary_window(std::string_view path) const;
  void refresh_tray_icon() const;
  void release_notch_escape() const;

  // The runtime of the commands that wait, created at its first use; none once the program has
  // shut down.
  std::shared_ptr<TaskRuntime> tasks() const;

  // Background work that must end before the platform goes (threads, servers, timers). Steps run
  // once, newest first, when `shut_down` is called: by the platform's shutdown hook on the main
  // thread, with every window still there. The task runtime is stopped last. A step must not hold
  // a copy of the handle: the handle keeps its steps.
  void add_shutdown_step(std::function<void()> step) const;
  void shut_down() const;
  bool shutting_down() const;

 private:
  struct Core {
    platform::Platform& platform;
    std::shared_ptr<const context::AppContext> context;
    std::string version;
    InstallIdCell install_id;
    std::atomic<AppState*> state{nullptr};
    std::unique_ptr<AppState> owned;
    std::mutex mutex;
    ShellServices shell;
    std::shared_ptr<TaskRuntime> tasks;
    std::vector<std::function<void()>> shutdown_steps;
    bool shut_down = false;
  };
  std::shared_ptr<Core> core_;
};

inline AppState& app_state(const App& app) { return app.state(); }

}  // namespace ovix::core
