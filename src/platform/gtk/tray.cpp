#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#ifdef OVIX_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "base/format.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/session_bus.h"

// GtkStatusIcon is deprecated in GTK 3 but remains the one tray API that reports which button
// was clicked; the deprecation is the only warning silenced here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

struct TrayEntry {
  TraySpec settings;
  GtkWidget* menu = nullptr;
  GtkStatusIcon* status_icon = nullptr;
#ifdef OVIX_HAVE_APPINDICATOR
  AppIndicator* indicator = nullptr;
  fs::path icon_dir;
#endif
  std::map<std::string, GtkWidget*> items;
};

namespace {

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* entry = static_cast<TrayEntry*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ovix-id"));
  if (id && entry->settings.on_menu) entry->settings.on_menu(id);
}

TrayIconEvent icon_event(GtkStatusIcon* icon, GdkEventButton* event, MouseButtonState state) {
  TrayIconEvent e;
  e.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
  e.button = event->button == 1 ? MouseButton::Left : event->button == 3 ? MouseButton::Right : MouseButton::Middle;
  e.state = state;
  e.position = {static_cast<std::int32_t>(event->x_root), static_cast<std::int32_t>(event->y_root)};
  (void)icon;
  return e;
}

gboolean on_button_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
  auto* entry = static_cast<TrayEntry*>(data);
  if (entry->settings.on_icon) entry->settings.on_icon(icon_event(icon, event, MouseButtonState::Down));
  const bool popup = event->type == GDK_BUTTON_PRESS &&
                     (event->button == 3 || (event->button == 1 && entry->settings.menu_on_left_click));
  if (popup) {
    gtk_menu_popup_at_pointer(GTK_MENU(entry->menu), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  return FALSE;
}

gboolean on_button_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
  auto* entry = static_cast<TrayEntry*>(data);
  if (entry->settings.on_icon) entry->settings.on_icon(icon_event(icon, event, MouseButtonState::Up));
  return FALSE;
}

#ifdef OVIX_HAVE_APPINDICATOR
// Whether the session runs a StatusNotifierItem host (a panel that shows such icons).
bool has_status_notifier_watcher() {
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner",
                                                 g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (!result) return false;
  gboolean owned = FALSE;
  g_variant_get(result, "(b)", &owned);
  g_variant_unref(result);
  return owned;
}

// The indicator takes icons by file name: write the image into a private folder.
std::string write_indicator_icon(TrayEntry& entry, const RgbaImage& image) {
  static int counter = 0;
  GdkPixbuf* pixbuf = to_pixbuf(image);
  if (!pixbuf) return {};
  if (entry.icon_dir.empty()) {
    gchar* dir = g_dir_make_tmp("ovix-tray-XXXXXX", nullptr);
    if (!dir) {
      g_object_unref(pixbuf);
      return {};
    }
    entry.icon_dir = dir;
    g_free(dir);
  }
  // A new name for each icon: hosts cache icons by name.
  const std::string name = ovix::format("icon-{}", ++counter);
  const fs::path file = entry.icon_dir / (name + ".png");
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved ? file.string() : std::string();
}
#endif

}  // namespace

GtkTray::GtkTray() = default;

GtkTray::~GtkTray() {
  for (auto& [id, entry] : trays_) {
    if (entry->status_icon) {
      g_signal_handlers_disconnect_by_data(entry->status_icon, entry.get());
      g_object_unref(entry->status_icon);
    }
#ifdef OVIX_HAVE_APPINDICATOR
    if (entry->indicator) g_object_unref(entry->indicator);
    if (!entry->icon_dir.empty()) {
      std::error_code ec;
      fs::remove_all(entry->icon_dir, ec);
    }
#endif
    for (auto& [item_id, item] : entry->items) g_signal_handlers_disconnect_by_data(item, entry.get());
  }
}

Status GtkTray::create(TraySpec settings) {
  if (settings.id.empty()) return fail("a tray needs an id");
  if (trays_.count(settings.id)) return fail(ovix::format("a tray with id `{}` already exists", settings.id));
  auto entry = std::make_unique<TrayEntry>();
  GtkWidget* menu = gtk_menu_new();
  for (const auto& m : settings.menu) {
    GtkWidget* item = m.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(m.text.c_str());
    if (!item) return fail("cannot create a menu item");
    if (!m.separator) {
      g_object_set_data_full(G_OBJECT(item), "ovix-id", g_strdup(m.id.c_str()), g_free);
      gtk_widget_set_sensitive(item, m.enabled);
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), entry.get());
      entry->items[m.id] = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  entry->menu = g_object_ref_sink(menu);

#ifdef OVIX_HAVE_APPINDICATOR
  if (has_status_notifier_watcher()) {
    // A StatusNotifierItem shows its menu on any click; the host decides.
    entry->indicator = app_indicator_new(settings.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(entry->indicator, settings.tooltip.c_str());
    app_indicator_set_menu(entry->indicator, GTK_MENU(entry->menu));
    if (!settings.menu.empty() && !settings.menu.front().separator) {
      app_indicator_set_secondary_activate_target(entry->indicator, entry->items[settings.menu.front().id]);
    }
    if (settings.icon) {
      const auto file = write_indicator_icon(*entry, *settings.icon);
      if (!file.empty()) app_indicator_set_icon_full(entry->indicator, file.c_str(), settings.tooltip.c_str());
    }
    app_indicator_set_status(entry->indicator, APP_INDICATOR_STATUS_ACTIVE);
  }
  if (!entry->indicator)
#endif
  {
    GdkPixbuf* pixbuf = settings.icon ? to_pixbuf(*settings.icon) : nullptr;
    entry->status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    if (pixbuf) g_object_unref(pixbuf);
    if (!entry->status_icon) return fail("cannot create the tray icon");
    gtk_status_icon_set_tooltip_text(entry->status_icon, settings.tooltip.c_str());
    gtk_status_icon_set_title(entry->status_icon, settings.tooltip.c_str());
    g_signal_connect(entry->status_icon, "button-press-event", G_CALLBACK(on_button_press), entry.get());
    g_signal_connect(entry->status_icon, "button-release-event", G_CALLBACK(on_button_release), entry.get());
    gtk_status_icon_set_visible(entry->status_icon, TRUE);
  }
  entry->settings = std::move(settings);
  const auto id = entry->settings.id;
  trays_.emplace(id, std::move(entry));
  return ok_status();
}

bool GtkTray::exists(const std::string& id) { return trays_.count(id) > 0; }

bool GtkTray::is_shown(const std::string& id) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return false;
  const auto& entry = *it->second;
#ifdef OVIX_HAVE_APPINDICATOR
  if (entry.indicator) {
    // Registered with the session's watcher, whose host shows it. Once the watcher has gone the
    // indicator falls back to a status icon of its own, which it does not let us ask about: such
    // an icon counts as not shown.
    gboolean connected = FALSE;
    g_object_get(entry.indicator, "connected", &connected, nullptr);
    return connected;
  }
#endif
  // Embedded once a tray host has taken the icon's window in; a host that goes away gives it back.
  return entry.status_icon && gtk_status_icon_is_embedded(entry.status_icon);
}

Status GtkTray::set_icon(const std::string& id, RgbaImage icon) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ovix::format("no tray with id `{}`", id));
  auto& entry = *it->second;
#ifdef OVIX_HAVE_APPINDICATOR
  if (entry.indicator) {
    const auto file = write_indicator_icon(entry, icon);
    if (file.empty()) return fail("cannot write the tray icon");
    app_indicator_set_icon_full(entry.indicator, file.c_str(), entry.settings.tooltip.c_str());
    entry.settings.icon = std::move(icon);
    return ok_status();
  }
#endif
  GdkPixbuf* pixbuf = to_pixbuf(icon);
  if (!pixbuf) return fail("the tray icon is not a valid image");
  gtk_status_icon_set_from_pixbuf(entry.status_icon, pixbuf);
  g_object_unref(pixbuf);
  entry.settings.icon = std::move(icon);
  return ok_status();
}

void GtkTray::activate_menu_item(const std::string& id, const std::string& item) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return;
  if (auto i = it->second->items.find(item); i != it->second->items.end())
    gtk_menu_item_activate(GTK_MENU_ITEM(i->second));
}

void GtkTray::click(const std::string& id, MouseButton button) {
  auto it = trays_.find(id);
  if (it == trays_.end() || !it->second->settings.on_icon) return;
  TrayIconEvent down{TrayIconEvent::Kind::Click, button, MouseButtonState::Down, {}};
  TrayIconEvent up{TrayIconEvent::Kind::Click, button, MouseButtonState::Up, {}};
  it->second->settings.on_icon(down);
  it->second->settings.on_icon(up);
}

}  // namespace ovix::platform::gtk
