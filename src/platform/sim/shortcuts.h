#pragma once
// Global shortcuts in memory: the test presses and releases them.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/shortcuts.h"

namespace ovix::platform::sim {

class SimShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  bool is_registered(const std::string& accelerator) override;

  // Accelerators another application holds.
  void take(std::string accelerator) { taken_.insert(std::move(accelerator)); }
  std::vector<std::string> registered() const;
  void press(const std::string& accelerator);
  void release(const std::string& accelerator);
  // Hears every registration and unregistration as it is made: "register X", "unregister X",
  // with " (refused)" when it failed. For tests that follow the order of calls across facilities.
  void set_call_observer(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

 private:
  Status report(std::string call, Status outcome);

  mutable std::mutex mutex_;
  std::map<std::string, ShortcutHandler> handlers_;
  std::vector<std::string> order_;
  std::set<std::string> taken_;
  std::function<void(const std::string&)> observer_;
};

}  // namespace ovix::platform::sim
