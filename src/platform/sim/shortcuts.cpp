#include "platform/sim/shortcuts.h"

#include <algorithm>

#include "base/format.h"

namespace ovix::platform::sim {

Status SimShortcuts::report(std::string call, Status outcome) {
  if (observer_) observer_(outcome ? call : call + " (refused)");
  return outcome;
}

Status SimShortcuts::register_shortcut(const std::string& accelerator, ShortcutHandler handler) {
  Status outcome = ok_status();
  {
    std::lock_guard lock(mutex_);
    if (accelerator.empty()) {
      outcome = fail("empty accelerator");
    } else if (taken_.count(accelerator) || handlers_.count(accelerator)) {
      outcome = fail(ovix::format("{} is already registered", accelerator));
    } else {
      handlers_[accelerator] = std::move(handler);
      order_.push_back(accelerator);
    }
  }
  return report("register " + accelerator, std::move(outcome));
}

Status SimShortcuts::unregister_shortcut(const std::string& accelerator) {
  Status outcome = ok_status();
  {
    std::lock_guard lock(mutex_);
    if (!handlers_.erase(accelerator)) {
      outcome = fail(ovix::format("{} is not registered", accelerator));
    } else {
      order_.erase(std::remove(order_.begin(), order_.end(), accelerator), order_.end());
    }
  }
  return report("unregister " + accelerator, std::move(outcome));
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
