#pragma once
// System-wide shortcuts on X11: passive key grabs on the root window of GDK's own connection.
// The grabbed key's press and release come back to that connection as ordinary events, so both
// reach the handler on the main thread, in the order the server sent them.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/event_loop.h"
#include "platform/shortcuts.h"

namespace ovix::platform::gtk {

class X11Shortcuts final : public GlobalShortcuts {
 public:
  explicit X11Shortcuts(EventLoop& loop);
  ~X11Shortcuts() override;

  // From any thread: the work itself is done on the main thread, as every call on GDK's
  // connection must be.
  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override;
  Status unregister_shortcut(const Accelerator& accelerator) override;
  bool is_registered(const Accelerator& accelerator) override;

  // Also before the display goes.
  void stop() override;

  struct Grab;

 private:
  Status grab(const Accelerator& accelerator, ShortcutHandler handler);
  Status ungrab(const Accelerator& accelerator);
  // An event on the root window: true when it was a key event of ours.
  bool on_key_event(void* xevent);
  static int filter_cb(void* xevent, void* event, void* self);

  EventLoop& loop_;
  std::vector<std::shared_ptr<Grab>> grabs_;  // main thread only
  bool filter_installed_ = false;
  bool stopped_ = false;
};

// The server time of the latest input the user gave this program, a shortcut key included;
// 0 when there was none. A window brought forward for that input carries it, so the window
// manager knows the user asked for it.
std::uint32_t latest_user_time();

}  // namespace ovix::platform::gtk
