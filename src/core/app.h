#pragma once
// The application handle: a cheap copy that every part of the program, on any thread, reaches the
// platform, the embedded configuration and the shared state through.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/install_id.h"
#include "core/state.h"
#include "platform/platform.h"

namespace ovix {
struct AppContext;  // context/app_context.h
namespace context {
using AppContext = ::ovix::AppContext;
}
}  // namespace ovix

namespace ovix::core {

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

 private:
  struct Core {
    platform::Platform& platform;
    std::shared_ptr<const context::AppContext> context;
    std::string version;
    InstallIdCell install_id;
    std::atomic<AppState*> state{nullptr};
    std::unique_ptr<AppState> owned;
    std::mutex mutex;
  };
  std::shared_ptr<Core> core_;
};

inline AppState& app_state(const App& app) { return app.state(); }

}  // namespace ovix::core
