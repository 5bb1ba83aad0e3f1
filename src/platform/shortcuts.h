#pragma once
// System-wide keyboard shortcuts.
#include <functional>
#include <string>

#include "base/result.h"

namespace ovix::platform {

enum class ShortcutState { Pressed, Released };

// Pressed arrives on the main thread; Released on the facility's release watcher thread.
using ShortcutHandler = std::function<void(ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Fails for a text that does not parse and for a combination another application holds.
  virtual Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) = 0;
  virtual Status unregister_shortcut(const std::string& accelerator) = 0;
  virtual bool is_registered(const std::string& accelerator) = 0;
};

}  // namespace ovix::platform
