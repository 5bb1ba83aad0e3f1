#pragma once
// Desktop notifications through the session bus's notification service, asked without waiting.
#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/notifications.h"

namespace ovix::platform::gtk {

// Who the notifications come from, as the service shows it: the program's name, and its desktop
// entry and icon, through which the service finds the name and icon the user knows.
struct NotificationSender {
  std::string app_name;
  std::string desktop_entry;  // the entry's file name without ".desktop"
  std::string icon;           // a name in the icon theme
};

// Notifications as the freedesktop notification service takes them, over the session bus. Every
// step is asked without waiting, and each notification goes through them in order: the bus (once),
// what the service can show (once per owner of its name: a service that reads markup is given the
// body escaped, so that it shows the text as written), then the notification itself. The bound
// counts from the show for all of it. Without a session bus nothing is tried: looking for one
// could start a bus daemon of its own.
class GtkNotifications final : public Notifications {
 public:
  explicit GtkNotifications(NotificationSender sender);
  ~GtkNotifications() override;
  GtkNotifications(const GtkNotifications&) = delete;
  GtkNotifications& operator=(const GtkNotifications&) = delete;

  void show(Notification notification, NotifyDone done) override;
  void drop_pending() override;

 private:
  struct Pending {
    Notification notification;
    NotifyDone done;
    guint bound = 0;               // the time-out's source
    GCancellable* call = nullptr;  // the notification's own call, once made
  };
  // What a callback of one notification is handed. Its call is cancelled before the notification
  // is forgotten, so a callback that finds its call cancelled never looks at `self`.
  struct Ticket {
    GtkNotifications* self;
    std::uint64_t id;
  };

  // Takes every notification not sent yet one step further.
  void advance();
  void ask_capabilities();
  void send_unsent(bool reads_markup);
  void finish(std::uint64_t id, Status result);
  void fail_unsent(const std::string& reason);
  // The name has a new owner, or none: what the last one could show says nothing of the next.
  void forget_capabilities();
  void owner_changed(const std::string& owner);

  static void on_bus(GObject*, GAsyncResult*, gpointer);
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer);
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer);
  static void on_capabilities(GObject*, GAsyncResult*, gpointer);
  static void on_notified(GObject*, GAsyncResult*, gpointer);
  static gboolean on_bound(gpointer);

  NotificationSender sender_;
  GCancellable* cancellable_;  // the bus for this facility, cancelled when it goes
  bool asking_bus_ = false;
  GDBusConnection* bus_ = nullptr;
  guint name_watch_ = 0;
  std::optional<std::string> owner_;  // none until the watch has said; "" while nobody owns it
  std::optional<bool> reads_markup_;  // what the present owner said, once it has
  GCancellable* capabilities_call_ = nullptr;
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace ovix::platform::gtk
