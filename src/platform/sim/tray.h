#pragma once
// The tray in memory: menus and icons the test clicks and reads.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace ovix::platform::sim {

class SimTray final : public Tray {
 public:
  Status create(TraySpec settings) override;
  bool exists(const std::string& id) override;
  Status set_icon(const std::string& id, RgbaImage icon) override;
  bool is_shown(const std::string& id) override { return host_ && exists(id); }
  void track_icon_event(const TrayIconEvent& e) override { tracked_.push_back(e); }

  void fail_create(std::string error) { failing_ = std::move(error); }
  // A tray host (a panel that shows tray icons) appears or goes away; there is one at first.
  void set_host(bool present) { host_ = present; }
  const TraySpec* find(const std::string& id) const;
  void click_menu(const std::string& id, const std::string& item);
  void icon_event(const std::string& id, const TrayIconEvent& e);
  std::size_t icon_changes() const { return icon_changes_; }
  const std::vector<TrayIconEvent>& tracked() const { return tracked_; }

 private:
  std::map<std::string, TraySpec> trays_;
  std::optional<std::string> failing_;
  bool host_ = true;
  std::size_t icon_changes_ = 0;
  std::vector<TrayIconEvent> tracked_;
};

}  // namespace ovix::platform::sim
