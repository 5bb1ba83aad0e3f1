#pragma once
// The tray icon: a StatusNotifierItem while the session's watcher has it registered, else an XEmbed
// status icon. On both roads the left click shows the main window and the right click opens the
// menu. With no panel at all the icon simply is not shown, and `is_shown` says so.
#include <map>
#include <memory>
#include <string>

#include "platform/tray.h"

namespace ovix::platform::gtk {

struct TrayEntry;

class GtkTray final : public Tray {
 public:
  GtkTray();
  ~GtkTray() override;
  Status create(TraySpec settings) override;
  bool exists(const std::string& id) override;
  Status set_icon(const std::string& id, RgbaImage icon) override;
  bool is_shown(const std::string& id) override;

  // Test hooks: act as the user on the icon and its menu.
  void activate_menu_item(const std::string& id, const std::string& item);
  void click(const std::string& id, MouseButton button);
  // Whether the icon's menu is popped up on the screen now.
  bool menu_shown(const std::string& id);

 private:
  std::map<std::string, std::unique_ptr<TrayEntry>> trays_;
};

}  // namespace ovix::platform::gtk
