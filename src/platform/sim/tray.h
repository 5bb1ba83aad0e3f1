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
  void track_icon_event(const TrayIconEvent& e) override { tracked_.push_back(e); }

  void fail_create(std::string error) { failing_ = std::move(error); }
  const TraySpec* find(const std::string& id) const;
  void click_menu(const std::string& id, const std::string& item);
  void icon_event(const std::string& id, const TrayIconEvent& e);
  std::size_t icon_changes() const { return icon_changes_; }
  const std::vector<TrayIconEvent>& tracked() const { return tracked_; }

 private:
  std::map<std::string, TraySpec> trays_;
  std::optional<std::string> failing_;
  std::size_t icon_changes_ = 0;
  std::vector<TrayIconEvent> tracked_;
};

}  // namespace ovix::platform::sim
