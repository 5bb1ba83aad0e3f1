#include "core/app.h"

#include <cstdio>
#include <cstdlib>

namespace ovix::core {

App::App(platform::Platform& platform, std::shared_ptr<const context::AppContext> context, std::string version)
    : core_(std::make_shared<Core>(platform, std::move(context), std::move(version))) {}

std::optional<std::string> App::install_id() const {
  return core_->install_id.get_or_init(core_->platform.system().data_dir(), core_->platform.random());
}

bool App::manage(std::unique_ptr<AppState> state) const {
  std::lock_guard lock(core_->mutex);
  if (core_->owned) return false;
  core_->owned = std::move(state);
  core_->state.store(core_->owned.get(), std::memory_order_release);
  return true;
}

bool App::has_state() const { return core_->state.load(std::memory_order_acquire) != nullptr; }

AppState& App::state() const {
  AppState* s = core_->state.load(std::memory_order_acquire);
  if (!s) {
    std::fprintf(stderr, "state() called before manage() for ovix_desktop_lib::state::AppState\n");
    std::abort();
  }
  return *s;
}

}  // namespace ovix::core
