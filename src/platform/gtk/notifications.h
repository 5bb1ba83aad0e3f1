#pragma once
// Desktop notifications through the session bus's notification service.
#include <mutex>
#include <optional>
#include <string>

#include "platform/notifications.h"

namespace ovix::platform::gtk {

// Desktop notifications through the session bus's notification service. Without a session bus
// nothing is tried: looking for one could start a bus daemon of its own.
class GtkNotifications final : public Notifications {
 public:
  explicit GtkNotifications(std::string app_name) : app_name_(std::move(app_name)) {}
  Status show(const std::string& title, const std::optional<std::string>& body) override;

 private:
  std::mutex mutex_;
  std::string app_name_;
  bool initialised_ = false;
};

}  // namespace ovix::platform::gtk
