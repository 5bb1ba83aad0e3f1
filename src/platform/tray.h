#pragma once
// The tray icon with its menu.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/types.h"

namespace ovix::platform {

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
  bool enabled = true;

  static TrayMenuEntry item(std::string id, std::string text) { return {std::move(id), std::move(text), false, true}; }
  static TrayMenuEntry divider() { return {"", "", true, true}; }
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  PhysicalPosition position;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::optional<RgbaImage> icon;
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu;  // main thread
  std::function<void(const TrayIconEvent&)> on_icon;        // main thread
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread.
  virtual Status create(TraySpec settings) = 0;
  virtual bool exists(const std::string& id) = 0;
  virtual Status set_icon(const std::string& id, RgbaImage icon) = 0;
  // Whether a tray host shows the icon now. A session may have no host at all, and hosts come and
  // go; where none shows it the icon and its menu are out of the user's reach.
  virtual bool is_shown(const std::string& id) = 0;
  // The tray-relative positioning facility's tracker: it sees every icon event first.
  virtual void track_icon_event(const TrayIconEvent&) {}
};

}  // namespace ovix::platform
