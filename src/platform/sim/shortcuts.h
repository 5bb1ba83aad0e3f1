#pragma once
// Global shortcuts in memory: the test plays the keyboard (presses and releases) and other
// applications (combinations they hold).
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
  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override;
  Status unregister_shortcut(const Accelerator& accelerator) override;
  bool is_registered(const Accelerator& accelerator) override;
  void stop() override;

  // Another application holds the combination from now on, or lets it go.
  void take(const Accelerator& accelerator);
  void give_back(const Accelerator& accelerator);

  // What the program holds now, in canonical text ("Ctrl+Shift+Space"), oldest first.
  std::vector<std::string> registered() const;
  // Every call the program made, in order: "register Ctrl+Shift+Space", "unregister Escape";
  // refused ones included.
  std::vector<std::string> calls() const;
  // Hears every registration and unregistration as it is made: "register X", "unregister X",
  // with " (refused)" when it failed. For tests that follow the order of calls across facilities.
  void set_call_observer(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

  // The keyboard. Every press reaches the handler, a press of a key already down included, as a
  // keyboard that repeats would send it; a combination the program does not hold reaches nobody.
  void press(const Accelerator& accelerator);
  void release(const Accelerator& accelerator);

 private:
  Status report(std::string call, Status outcome);
  void deliver(const Accelerator& accelerator, ShortcutState state);

  mutable std::mutex mutex_;
  std::map<Accelerator, ShortcutHandler> handlers_;
  std::vector<Accelerator> order_;
  std::set<Accelerator> taken_;
  bool stopped_ = false;
  std::vector<std::string> calls_;
  std::function<void(const std::string&)> observer_;
};

}  // namespace ovix::platform::sim
