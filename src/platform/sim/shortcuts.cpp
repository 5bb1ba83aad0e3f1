#include "platform/sim/shortcuts.h"

#include <algorithm>

#include "base/format.h"

namespace ovix::platform::sim {

Status SimShortcuts::register_shortcut(const std::string& accelerator, ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  if (accelerator.empty()) return fail("empty accelerator");
  if (taken_.count(accelerator) || handlers_.count(accelerator)) {
    return fail(ovix::format("{} is already registered", accelerator));
  }
  handlers_[accelerator] = std::move(handler);
  order_.push_back(accelerator);
  return ok_status();
}

Status SimShortcuts::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  if (!handlers_.erase(accelerator)) return fail(ovix::format("{} is not registered", accelerator));
  order_.erase(std::remove(order_.begin(), order_.end(), accelerator), order_.end());
  return ok_status();
}

bool SimShortcuts::is_registered(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  return handlers_.count(accelerator) > 0;
}

std::vector<std::string> SimShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return order_;
}

void SimShortcuts::press(const std::string& accelerator) {
  ShortcutHandler h;
  {
    std::lock_guard lock(mutex_);
    if (auto it = handlers_.find(accelerator); it != handlers_.end()) h = it->second;
  }
  if (h) h(ShortcutState::Pressed);
}

void SimShortcuts::release(const std::string& accelerator) {
  ShortcutHandler h;
  {
    std::lock_guard lock(mutex_);
    if (auto it = handlers_.find(accelerator); it != handlers_.end()) h = it->second;
  }
  if (h) h(ShortcutState::Released);
}

}  // namespace ovix::platform::sim
