#pragma once
// The tray icon as a StatusNotifierItem on the session bus: the icon kind that most panels of
// today show. The item registers with the session's StatusNotifierWatcher and follows it as it
// comes, goes and comes back; its menu is the tray's own GtkMenu, exported by the menu library.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace ovix::platform::gtk {

// One icon of an item's pixmap list: the pixels are ARGB32 in network byte order (A, R, G, B
// bytes per pixel), as the item protocol carries them.
struct StatusNotifierPixmap {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> argb;
  friend bool operator==(const StatusNotifierPixmap&, const StatusNotifierPixmap&) = default;
};

// The image's pixels reordered for the protocol; empty when the pixels do not fill the size.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image);

// The image at each of the usual panel sizes up to its own, fitted into a square of that size with
// its proportions kept, so a host picks the one nearest to what it draws instead of scaling one
// itself. An empty or malformed image gives none.
std::vector<StatusNotifierPixmap> status_notifier_pixmaps(const RgbaImage& image);

class StatusNotifierItem {
 public:
  struct Handlers {
    std::function<void(PhysicalPosition)> activate;            // the primary action: a left click
    std::function<void(PhysicalPosition)> secondary_activate;  // a middle click
    std::function<void(PhysicalPosition)> context_menu;        // a host that does not read the menu
    std::function<void()> shown_changed;                       // `shown` may have changed
  };

  // Starts asynchronously: connects to the session bus, exports the item and its menu, owns the
  // item's bus name and watches for the watcher. Main thread only; nothing here waits on the bus.
  StatusNotifierItem(std::string id, std::string title, GtkWidget* menu, const RgbaImage* icon, Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Registered with the present watcher: a host may show the item, and the status icon stands down.
  bool registered() const { return registered_; }
  // Registered, and the watcher says a host shows its items.
  bool shown() const { return registered_ && host_registered_; }
  // Whether the item may still become registered without a watcher coming along later: false once
  // the bus is out of reach, no watcher is there, or the present one refused or did not answer.
  bool pending() const { return pending_; }

  void set_icon(const RgbaImage& icon);

 private:
  static void on_bus(GObject*, GAsyncResult*, gpointer);
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             GDBusMethodInvocation*, gpointer);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                   gpointer);
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer);
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer);
  static void on_registered(GObject*, GAsyncResult*, gpointer);
  static void on_host_property(GObject*, GAsyncResult*, gpointer);
  static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             gpointer);

  void start(GDBusConnection* bus);
  void try_register();
  void read_host_registered();
  void drop_registration();
  // No watcher can hold the item now: its registration goes, and the status icon stands in.
  void stand_down();
  void set_state(bool registered, bool host_registered, bool pending);
  GVariant* pixmaps_variant() const;

  std::string id_;
  std::string title_;
  std::string bus_name_;
  GtkWidget* menu_;
  Handlers handlers_;
  std::vector<StatusNotifierPixmap> pixmaps_;

  GCancellable* cancellable_;        // everything of this item, cancelled when it goes
  GCancellable* attempt_ = nullptr;  // the present watcher's registration and host reads
  GDBusConnection* bus_ = nullptr;
  GObject* menu_server_ = nullptr;
  guint object_id_ = 0;
  guint name_owner_id_ = 0;
  guint watcher_watch_id_ = 0;
  guint host_signal_ids_[2] = {0, 0};
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool registered_ = false;
  bool host_registered_ = false;
  bool pending_ = true;
};

}  // namespace ovix::platform::gtk
