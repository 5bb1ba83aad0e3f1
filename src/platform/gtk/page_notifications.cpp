/*
 * Routes each notification a page raises to the window's on_notification handler, with the
 * window's label and current origin. It always reports the notification as handled, so the engine
 * never shows one itself.
 */
#include "platform/gtk/page_notifications.h"

#include "platform/gtk/window_entry.h"

namespace ovix::platform::gtk {
namespace {

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (entry.settings.on_notification) {
    // The engine may give a null title or body; each null becomes an empty string before the
    // handler sees it.
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    entry.settings.on_notification(PageCaller{entry.label, current_origin(entry)},
                                   PageNotification{title ? title : "", body ? body : ""});
  }
  // Handled: the engine's own notification road stays closed.
  return TRUE;
}

}  // namespace

void connect_page_notifications(WindowEntry& entry) {
  g_signal_connect(entry.view, "show-notification", G_CALLBACK(on_show_notification), &entry);
}

}  // namespace ovix::platform::gtk
