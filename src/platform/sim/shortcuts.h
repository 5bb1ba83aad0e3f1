#pragma once
// Global shortcuts in memory: the test presses and releases them.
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

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ShortcutHandler> handlers_;
  std::vector<std::string> order_;
  std::set<std::string> taken_;
};

}  // namespace ovix::platform::sim
