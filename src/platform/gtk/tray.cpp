#include "platform/gtk/tray.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "base/format.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/session_bus.h"
#include "platform/gtk/status_notifier.h"

// GtkStatusIcon is deprecated in GTK 3 but remains the one tray API that reports which button
// was clicked; the deprecation is the only warning silenced here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ovix::platform::gtk {

struct TrayEntry {
  TraySpec settings;
  GtkWidget* menu = nullptr;
  // The icon for panels that embed X windows; it stands down while the item below is registered.
  GtkStatusIcon* status_icon = nullptr;
  // The icon for panels that show StatusNotifierItems; only where the session has a bus.
  std::unique_ptr<StatusNotifierItem> item;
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

// A click as the item's host reports it: pressed and released at once, where the host says.
void item_click(TrayEntry& entry, MouseButton button, PhysicalPosition at) {
  if (!entry.settings.on_icon) return;
  entry.settings.on_icon({TrayIconEvent::Kind::Click, button, MouseButtonState::Down, at});
  entry.settings.on_icon({TrayIconEvent::Kind::Click, button, MouseButtonState::Up, at});
}

// The menu at the point a host names, in screen pixels. The host's request is the trigger: a
// press made here stands in for it, so the menu can take the pointer and close on a click away.
void pop_menu_up_at(TrayEntry& entry, PhysicalPosition at) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkSeat* seat = root ? gdk_display_get_default_seat(gdk_window_get_display(root)) : nullptr;
  if (!seat) return;
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  GdkRectangle point{at.x / scale, at.y / scale, 1, 1};
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 3;
  trigger->button.x = trigger->button.x_root = point.x;
  trigger->button.y = trigger->button.y_root = point.y;
  gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  gtk_menu_popup_at_rect(GTK_MENU(entry.menu), root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

// The status icon, made the first time it must show: the toolkit shows a new one at once, and a
// panel would dock it only to lose it again while the item stands. Null when it cannot be made.
GtkStatusIcon* make_status_icon(TrayEntry& entry) {
  if (entry.status_icon) return entry.status_icon;
  GdkPixbuf* pixbuf = entry.settings.icon ? to_pixbuf(*entry.settings.icon) : nullptr;
  entry.status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
  if (pixbuf) g_object_unref(pixbuf);
  if (!entry.status_icon) return nullptr;
  gtk_status_icon_set_tooltip_text(entry.status_icon, entry.settings.tooltip.c_str());
  gtk_status_icon_set_title(entry.status_icon, entry.settings.tooltip.c_str());
  g_signal_connect(entry.status_icon, "button-press-event", G_CALLBACK(on_button_press), &entry);
  g_signal_connect(entry.status_icon, "button-release-event", G_CALLBACK(on_button_release), &entry);
  return entry.status_icon;
}

// The status icon shows only where the item is not registered, nor still on its way there: a
// panel that takes both kinds shows the program once.
void update_status_icon(TrayEntry& entry) {
  const bool item_stands = entry.item && (entry.item->registered() || entry.item->pending());
  if (item_stands) {
    if (entry.status_icon) gtk_status_icon_set_visible(entry.status_icon, FALSE);
  } else if (GtkStatusIcon* icon = make_status_icon(entry)) {
    gtk_status_icon_set_visible(icon, TRUE);
  }
}

}  // namespace

GtkTray::GtkTray() = default;

GtkTray::~GtkTray() {
  for (auto& [id, entry] : trays_) {
    if (entry->status_icon) {
      g_signal_handlers_disconnect_by_data(entry->status_icon, entry.get());
      g_object_unref(entry->status_icon);
    }
    entry->item.reset();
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

  entry->settings = std::move(settings);
  if (has_session_bus()) {
    TrayEntry* e = entry.get();
    StatusNotifierItem::Handlers handlers;
    handlers.activate = [e](PhysicalPosition at) { item_click(*e, MouseButton::Left, at); };
    handlers.secondary_activate = [e](PhysicalPosition at) { item_click(*e, MouseButton::Middle, at); };
    handlers.context_menu = [e](PhysicalPosition at) { pop_menu_up_at(*e, at); };
    handlers.shown_changed = [e] { update_status_icon(*e); };
    const auto* icon = e->settings.icon ? &*e->settings.icon : nullptr;
    entry->item =
        std::make_unique<StatusNotifierItem>(e->settings.id, e->settings.tooltip, e->menu, icon, std::move(handlers));
  } else if (!make_status_icon(*entry)) {
    // Without a bus the status icon is the tray: it must be there from the start.
    return fail("cannot create the tray icon");
  }
  update_status_icon(*entry);
  const auto id = entry->settings.id;
  trays_.emplace(id, std::move(entry));
  return ok_status();
}

bool GtkTray::exists(const std::string& id) { return trays_.count(id) > 0; }

bool GtkTray::is_shown(const std::string& id) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return false;
  const auto& entry = *it->second;
  // Registered with a watcher that says a host shows its items.
  if (entry.item && entry.item->shown()) return true;
  // Embedded once a tray host has taken the icon's window in; a host that goes away gives it back.
  return entry.status_icon && gtk_status_icon_get_visible(entry.status_icon) &&
         gtk_status_icon_is_embedded(entry.status_icon);
}

Status GtkTray::set_icon(const std::string& id, RgbaImage icon) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ovix::format("no tray with id `{}`", id));
  auto& entry = *it->second;
  GdkPixbuf* pixbuf = to_pixbuf(icon);
  if (!pixbuf) return fail("the tray icon is not a valid image");
  if (entry.status_icon) gtk_status_icon_set_from_pixbuf(entry.status_icon, pixbuf);
  g_object_unref(pixbuf);
  if (entry.item) entry.item->set_icon(icon);
  entry.settings.icon = std::move(icon);
  return ok_status();
}

void GtkTray::activate_menu_item(const std::string& id, const std::string& item) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return;
  if (auto i = it->second->items.find(item); i != it->second->items.end())
    gtk_menu_item_activate(GTK_MENU_ITEM(i->second));
}

bool GtkTray::menu_shown(const std::string& id) {
  auto it = trays_.find(id);
  return it != trays_.end() && gtk_widget_get_mapped(it->second->menu);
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
