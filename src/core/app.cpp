/*
 * Copies of App share one Core, which holds the platform, configuration, registered state, lent
 * shell services, task runtime and shutdown steps for every thread. A mutex guards the mutable
 * parts, and the registered state is also published through an atomic pointer so that state()
 * needs no lock. Shell callbacks are copied out under the lock and run after it is released.
 * shut_down marks the core once, runs the steps newest first, then stops the task runtime.
 */
#include "core/app.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ovix::core {

App::App(platform::Platform& platform, std::shared_ptr<const context::AppContext> context, std::string version)
    : core_(std::make_shared<Core>(platform, std::move(context), std::move(version))) {}

std::optional<std::string> App::install_id() const {
  // The folder and random source are passed on every call, but the cell uses them only the first
  // time; later calls return that same result, even when it is none.
  return core_->install_id.get_or_init(core_->platform.system().data_dir(), core_->platform.random());
}

bool App::manage(std::unique_ptr<AppState> state) const {
  std::lock_guard lock(core_->mutex);
  // A second registration returns false, and its state is destroyed when the parameter goes out of
  // scope.
  if (core_->owned) return false;
  core_->owned = std::move(state);
  // The release store pairs with the acquire loads in has_state and state(), so a thread that sees
  // the pointer also sees the fully built state.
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

void App::lend_shell(ShellServices services) const {
  std::lock_guard lock(core_->mutex);
  core_->shell = std::move(services);
}

Result<std::string> App::open_secondary_window(std::string_view path) const {
  std::function<Result<std::string>(const App&, std::string_view)> open;
  {
    std::lock_guard lock(core_->mutex);
    // The callback is copied under the lock and called outside it, so it may call back into this
    // App, which takes the same non-recursive mutex, without deadlocking.
    open = core_->shell.open_secondary_window;
  }
  if (!open) return fail("the window shell is not ready");
  return open(*this, path);
}

void App::refresh_tray_icon() const {
  std::function<void(const App&)> refresh;
  {
    std::lock_guard lock(core_->mutex);
    refresh = core_->shell.refresh_tray_icon;
  }
  if (refresh) refresh(*this);
}

void App::release_notch_escape() const {
  std::function<void(const App&)> release;
  {
    std::lock_guard lock(core_->mutex);
    release = core_->shell.release_notch_escape;
  }
  if (release) release(*this);
}

std::shared_ptr<TaskRuntime> App::tasks() const {
  std::lock_guard lock(core_->mutex);
  // After shut_down the runtime has been moved out and is never recreated, so callers get a null
  // pointer.
  if (!core_->tasks && !core_->shut_down) core_->tasks = std::make_shared<TaskRuntime>();
  return core_->tasks;
}

void App::add_shutdown_step(std::function<void()> step) const {
  bool run_now = false;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->shut_down) {
      run_now = true;
    } else {
      core_->shutdown_steps.push_back(std::move(step));
    }
  }
  // Work that starts while the program is going down is stopped at once.
  if (run_now) step();
}

void App::shut_down() const {
  std::vector<std::function<void()>> steps;
  std::shared_ptr<TaskRuntime> tasks;
  // Nothing of the shell is lent out once the program is going down.
  ShellServices shell;
  {
    std::lock_guard lock(core_->mutex);
    // A second call returns at once, so the steps and the runtime are stopped only once.
    if (core_->shut_down) return;
    core_->shut_down = true;
    steps.swap(core_->shutdown_steps);
    tasks = std::move(core_->tasks);
    shell = std::move(core_->shell);
    core_->shell = ShellServices{};
  }
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
  if (tasks) tasks->shutdown();
  // The lent services hold handles of this application: given back once nothing runs any more,
  // they no longer keep it (and its state) alive after the program is done with it.
  ShellServices lent;
  {
    std::lock_guard lock(core_->mutex);
    lent = std::exchange(core_->shell, {});
  }
}

bool App::shutting_down() const {
  std::lock_guard lock(core_->mutex);
  return core_->shut_down;
}

}  // namespace ovix::core
