/*
 * Keeps tray icons in memory keyed by id, letting a test queue a creation failure, click menu
 * items and raise icon events that reach the spec's handlers.
 */
#include "platform/sim/tray.h"

#include "base/format.h"

namespace ovix::platform::sim {

Status SimTray::create(TraySpec settings) {
  // The queued failure is used once: the next create fails and the one after it works again.
  if (failing_) {
    auto e = *failing_;
    failing_.reset();
    return fail(e);
  }
  // A duplicate id fails and leaves the existing tray untouched.
  if (trays_.count(settings.id)) return fail(ovix::format("a tray with id `{}` already exists", settings.id));
  auto id = settings.id;
  trays_.emplace(id, std::move(settings));
  return ok_status();
}

bool SimTray::exists(const std::string& id) { return trays_.count(id) > 0; }

Status SimTray::set_icon(const std::string& id, RgbaImage icon) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ovix::format("no tray with id `{}`", id));
  it->second.icon = std::move(icon);
  ++icon_changes_;
  return ok_status();
}

const TraySpec* SimTray::find(const std::string& id) const {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : &it->second;
}

void SimTray::click_menu(const std::string& id, const std::string& item) {
  // Clicking a missing tray, or one without a menu handler, does nothing.
  if (auto* t = find(id); t && t->on_menu) t->on_menu(item);
}

void SimTray::icon_event(const std::string& id, const TrayIconEvent& e) {
  if (auto* t = find(id); t && t->on_icon) t->on_icon(e);
}

}  // namespace ovix::platform::sim
