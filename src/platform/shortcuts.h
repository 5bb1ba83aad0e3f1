#pragma once
// System-wide keyboard shortcuts: a combination held for this program whatever window has the
// keyboard focus.
#include <functional>

#include "base/result.h"
#include "platform/accelerator.h"

namespace ovix::platform {

enum class ShortcutState { Pressed, Released };

// Called on the main thread, a key's press before its release, one stroke at a time: a key held
// down reports one press however long the keyboard repeats it.
using ShortcutHandler = std::function<void(ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Takes the combination for this program. Fails when another application or the system holds
  // it, when this program holds it already, or when no key of the keyboard gives it.
  virtual Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) = 0;
  // Gives the combination back. Once it returns the handler is never called again, not even for
  // the release of a key that is still down.
  virtual Status unregister_shortcut(const Accelerator& accelerator) = 0;
  virtual bool is_registered(const Accelerator& accelerator) = 0;

  // Gives every combination back and takes none from then on: no handler is called again. The way
  // out calls it once the program's own work has ended (main thread).
  virtual void stop() = 0;
};

}  // namespace ovix::platform
