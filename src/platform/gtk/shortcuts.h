#pragma once
// System-wide shortcuts on X11: XGrabKey on the root window. A press arrives on the main thread;
// the release is reported by a watcher thread that polls the keyboard until the key is up.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/shortcuts.h"

namespace ovix::platform::gtk {

// A parsed accelerator: modifier bits and one key symbol.
struct Accelerator {
  enum Modifier : std::uint8_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint8_t modifiers = 0;
  unsigned long keysym = 0;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
  friend auto operator<=>(const Accelerator&, const Accelerator&) = default;
};

// "CmdOrCtrl+Shift+Space", "Escape", "Alt+F4": modifiers first, then one key, joined by "+";
// names are case-insensitive; "CmdOrCtrl" is Control.
Result<Accelerator> parse_accelerator(const std::string& text);

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts();
  ~X11Shortcuts() override;

  Status register_shortcut(const std::string& accelerator, ShortcutHandler handler) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  bool is_registered(const std::string& accelerator) override;

  // Stops release watchers (at exit); later presses are ignored.
  void stop();

  struct Grab;

 private:
  static int filter_cb(void* xevent, void* event, void* self);
  void on_key_press(unsigned keycode, unsigned state);

  std::mutex mutex_;
  std::map<Accelerator, std::shared_ptr<Grab>> grabs_;
  bool filter_installed_ = false;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ovix::platform::gtk
