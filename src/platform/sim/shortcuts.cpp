/*
 * Keeps a global shortcut registry in memory. Register and unregister log every attempt in
 * `calls_` and decide the outcome under the mutex, then `report` tells the observer outside the
 * lock. `handlers_` maps each combination to its handler, `order_` keeps registration order for
 * `registered()`, and `taken_` holds combinations claimed by other applications. `stop` refuses
 * later registrations and drops every handler; presses and releases look the handler up under the
 * lock and call it outside it.
 */
#include "platform/sim/shortcuts.h"

#include <algorithm>

#include "base/format.h"

namespace ovix::platform::sim {

Status SimShortcuts::report(std::string call, Status outcome) {
  // Runs after the caller's lock is released, so an observer may call back into this object.
  if (observer_) observer_(outcome ? call : call + " (refused)");
  return outcome;
}

Status SimShortcuts::register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) {
  const std::string text = accelerator_text(accelerator);
  Status outcome = ok_status();
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("register " + text);
    // The checks run in this order. A combination that is both taken by another application and
    // already registered is refused as "held by another application".
    if (stopped_) {
      outcome = fail(ovix::format("{} cannot be registered while the program shuts down", text));
    } else if (taken_.count(accelerator)) {
      outcome = fail(ovix::format("{} is held by another application", text));
    } else if (handlers_.count(accelerator)) {
      outcome = fail(ovix::format("{} is registered already", text));
    } else {
      handlers_[accelerator] = std::move(handler);
      // Only successful registrations reach `order_`, so it never holds duplicates and stays in
      // step with `handlers_`.
      order_.push_back(accelerator);
    }
  }
  return report("register " + text, std::move(outcome));
}

Status SimShortcuts::unregister_shortcut(const Accelerator& accelerator) {
  const std::string text = accelerator_text(accelerator);
  Status outcome = ok_status();
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("unregister " + text);
    // `erase` returns 0 when nothing was there. After `stop` every handler is gone, so any
    // unregister fails this way.
    if (!handlers_.erase(accelerator)) {
      outcome = fail(ovix::format("{} is not registered", text));
    } else {
      order_.erase(std::remove(order_.begin(), order_.end(), accelerator), order_.end());
    }
  }
  return report("unregister " + text, std::move(outcome));
}

bool SimShortcuts::is_registered(const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  return handlers_.count(accelerator) > 0;
}

void SimShortcuts::stop() {
  std::map<Accelerator, ShortcutHandler> dropped;
  {
    std::lock_guard lock(mutex_);
    // Nothing resets this flag, so every later register call is refused.
    stopped_ = true;
    dropped.swap(handlers_);
    order_.clear();
  }
  // The handlers hold the program's handles: released outside the lock.
  dropped.clear();
}

// Affects only later register calls; a handler the program already registered for this combination
// stays and still receives presses.
void SimShortcuts::take(const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  taken_.insert(accelerator);
}

void SimShortcuts::give_back(const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  taken_.erase(accelerator);
}

std::vector<std::string> SimShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& accelerator : order_) out.push_back(accelerator_text(accelerator));
  return out;
}

std::vector<std::string> SimShortcuts::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SimShortcuts::press(const Accelerator& accelerator) { deliver(accelerator, ShortcutState::Pressed); }
void SimShortcuts::release(const Accelerator& accelerator) { deliver(accelerator, ShortcutState::Released); }

void SimShortcuts::deliver(const Accelerator& accelerator, ShortcutState state) {
  ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied, so it stays callable even if it unregisters its own combination while
    // running.
    if (auto it = handlers_.find(accelerator); it != handlers_.end()) handler = it->second;
  }
  // Called without the lock: a handler may register or unregister shortcuts itself.
  if (handler) handler(state);
}

}  // namespace ovix::platform::sim
