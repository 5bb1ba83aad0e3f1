#include "platform/gtk/notifications.h"

#include <libnotify/notify.h>

#include "platform/gtk/glib_error.h"
#include "platform/gtk/session_bus.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

Status GtkNotifications::show(const std::string& title, const std::optional<std::string>& body) {
  std::lock_guard lock(mutex_);
  if (!has_session_bus()) return fail("there is no session bus to reach the notification service");
  if (!initialised_) {
    if (!notify_init(app_name_.c_str())) return fail("the notification service cannot be reached");
    initialised_ = true;
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), body ? body->c_str() : nullptr, nullptr);
  GError* error = nullptr;
  const gboolean shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) return fail(take_error(error, "the notification could not be shown"));
  return ok_status();
}

}  // namespace ovix::platform::gtk
