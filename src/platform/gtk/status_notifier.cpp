/*
 * Puts the tray icon on the session bus as a StatusNotifierItem and turns its images into the
 * protocol's pixmap lists. The constructor asks for the bus asynchronously; on_bus hands it to
 * start, which exports the item object and the menu, subscribes to the watcher's host signals,
 * owns the item's bus name and watches the watcher's name. Registration is tried only once the
 * name is owned and a watcher is present, whichever comes first. A successful registration is
 * followed by a read of whether a host shows items. Every outcome goes through set_state, which
 * calls shown_changed when the state differs. cancellable_ guards the whole item, and attempt_
 * guards the present watcher's calls, so losing the name or the watcher cancels them.
 */
#include "platform/gtk/status_notifier.h"

#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#include <unistd.h>

#include <algorithm>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/glib_error.h"
#include "platform/gtk/pixbuf.h"

namespace ovix::platform::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
// The same path is where the menu server exports the menu and what the Menu property returns, so
// the two always agree.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// A watcher that takes longer than this to answer counts as one that refused: the status icon
// takes over, and the watcher's next appearance tries again.
constexpr int kCallTimeoutMs = 5000;

// GDBus checks incoming calls and property reads against this description, so each property named
// here needs a matching branch in on_get_property.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed once and kept for the life of the process. The XML holds one interface, so index 0 is the
// item interface. A parse failure gives null, and registering the object then fails.
GDBusInterfaceInfo* item_interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// Ascending order matters: status_notifier_pixmaps stops at the first size above the image's own.
constexpr std::int32_t kPanelSizes[] = {16, 22, 24, 32, 48, 64};

// Copies into tightly packed RGBA, skipping any padding at the end of each row, since the
// rowstride can exceed width times channels. A pixbuf with three channels gets an alpha of 255 for
// every pixel.
RgbaImage from_pixbuf(GdkPixbuf* pixbuf) {
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guchar* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const guchar* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
      image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
    }
  }
  return image;
}

}  // namespace

// Moves alpha from last to first in each pixel: RGBA bytes 10,20,30,255 become 255,10,20,30. A 2x2
// image must carry exactly 16 bytes, or the result is empty.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image) {
  const std::size_t count = std::size_t{image.width} * image.height;
  if (image.pixels.size() != count * 4) return {};
  std::vector<std::uint8_t> argb(image.pixels.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* rgba = &image.pixels[i * 4];
    argb[i * 4] = rgba[3];
    argb[i * 4 + 1] = rgba[0];
    argb[i * 4 + 2] = rgba[1];
    argb[i * 4 + 3] = rgba[2];
  }
  return argb;
}

// For a 40x20 image, longest is 40, giving 16x8, 22x11, 24x12 and 32x16; 48 is over 40 and stops
// the loop. A 10x5 image gets one pixmap of 10x5, because the first size is never skipped.
std::vector<StatusNotifierPixmap> status_notifier_pixmaps(const RgbaImage& image) {
  GdkPixbuf* source = to_pixbuf(image);
  if (!source) return {};
  const std::uint32_t longest = std::max(image.width, image.height);
  std::vector<StatusNotifierPixmap> pixmaps;
  for (const std::int32_t size : kPanelSizes) {
    const auto side = static_cast<std::uint32_t>(size);
    // The break needs at least one pixmap. If scaling fails at the first size, the next size is
    // still tried.
    if (side > longest && !pixmaps.empty()) break;
    // The image's own size where it is smaller than the smallest panel size: a host scales it up.
    const std::uint32_t target = std::min(side, longest);
    // The floor of 1 keeps thin images drawable: a 100x1 image at 16 computes a height of 0 and
    // gets 1.
    const int width = static_cast<int>(std::max<std::uint32_t>(1, image.width * target / longest));
    const int height = static_cast<int>(std::max<std::uint32_t>(1, image.height * target / longest));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_HYPER);
    if (!scaled) continue;
    pixmaps.push_back({width, height, argb32_network_order(from_pixbuf(scaled))});
    g_object_unref(scaled);
  }
  g_object_unref(source);
  return pixmaps;
}

// The menu gets its own reference, released in the destructor, so it outlives the exported menu.
// The cancellable must exist before g_bus_get, which is given it.
StatusNotifierItem::StatusNotifierItem(std::string id, std::string title, GtkWidget* menu, const RgbaImage* icon,
                                       Handlers handlers)
    : id_(std::move(id)),
      title_(std::move(title)),
      menu_(GTK_WIDGET(g_object_ref(menu))),
      handlers_(std::move(handlers)),
      cancellable_(g_cancellable_new()) {
  // The process id keeps names apart across processes, and the counter keeps several items in one
  // process apart.
  static int items = 0;
  bus_name_ = ovix::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++items);
  if (icon) pixmaps_ = status_notifier_pixmaps(*icon);
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &StatusNotifierItem::on_bus, this);
}

// Cancelling first makes every pending callback return without touching the object. The name watch
// and ownership are then released, and signal subscriptions and the object are removed while the
// connection is still held. The bus reference is dropped last.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_);
  drop_registration();
  if (watcher_watch_id_) g_bus_unwatch_name(watcher_watch_id_);
  if (name_owner_id_) g_bus_unown_name(name_owner_id_);
  if (bus_) {
    for (const guint signal : host_signal_ids_) {
      if (signal) g_dbus_connection_signal_unsubscribe(bus_, signal);
    }
    if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    g_object_unref(bus_);
  }
  if (menu_server_) g_object_unref(menu_server_);
  g_object_unref(menu_);
  g_object_unref(cancellable_);
}

// On cancellation, `data` may point to a destroyed item, so it is read only after the cancellation
// check.
void StatusNotifierItem::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (!bus) {
    log_warning(log_target::lib, ovix::format("tray: no session bus for the status notifier icon: {}", error->message));
    g_error_free(error);
    // No bus means no watcher can ever be reached, so the item is not pending either.
    self->set_state(false, false, false);
    return;
  }
  self->start(bus);
}

// bus_ keeps the reference g_bus_get_finish returned, and the destructor releases it even when
// export fails below.
void StatusNotifierItem::start(GDBusConnection* bus) {
  bus_ = bus;
  // The table is static because GDBus keeps pointing at it for as long as the object stays
  // registered.
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::on_method_call, &StatusNotifierItem::on_get_property, nullptr, {}};
  GError* error = nullptr;
  object_id_ =
      g_dbus_connection_register_object(bus_, kItemPath, item_interface_info(), &vtable, this, nullptr, &error);
  if (!object_id_) {
    log_warning(log_target::lib, ovix::format("tray: cannot export the status notifier icon: {}", error->message));
    g_error_free(error);
    set_state(false, false, false);
    return;
  }
  // The menu library takes the same shared connection, so the menu lives beside the item.
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  // Parsing can give null, and the server then exports an empty menu. The server is given the root
  // before the parse's own reference is dropped.
  if (DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(menu_)) {
    dbusmenu_server_set_root(server, root);
    g_object_unref(root);
  }
  menu_server_ = G_OBJECT(server);

  // The watcher tells of hosts coming and going; each change is read again from its property.
  const char* signals[] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
  // One subscription id per slot of host_signal_ids_, in signal order.
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    host_signal_ids_[i] = g_dbus_connection_signal_subscribe(bus_, kWatcherName, kWatcherInterface, signals[i],
                                                             kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &StatusNotifierItem::on_host_signal, this, nullptr);
  }
  // Without queuing, a name already taken is lost at once, so on_name_lost stands the item down
  // instead of letting it wait.
  name_owner_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                &StatusNotifierItem::on_name_acquired,
                                                &StatusNotifierItem::on_name_lost, this, nullptr);
  // GDBus reports the watcher's current state straight away, so a session without a watcher
  // reaches on_watcher_vanished and the item stops being pending.
  watcher_watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     &StatusNotifierItem::on_watcher_appeared,
                                                     &StatusNotifierItem::on_watcher_vanished, this, nullptr);
}

// Name and watcher flags can arrive in either order; try_register acts only when both are set.
void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->name_owned_ = true;
  self->try_register();
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->name_owned_ = false;
  // Without its name no watcher can reach the item: the status icon stands in.
  self->stand_down();
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->watcher_present_ = true;
  self->try_register();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->watcher_present_ = false;
  self->stand_down();
}

void StatusNotifierItem::stand_down() {
  drop_registration();
  set_state(false, false, false);
}

// Forgets the present watcher's registration, and cancels whatever was still asked of it.
void StatusNotifierItem::drop_registration() {
  if (!attempt_) return;
  g_cancellable_cancel(attempt_);
  g_object_unref(attempt_);
  attempt_ = nullptr;
}

// Each attempt gets a fresh cancellable, so a reply to an earlier watcher's call is cancelled and
// ignored rather than taken for this one.
void StatusNotifierItem::try_register() {
  if (!name_owned_ || !watcher_present_) return;
  drop_registration();
  attempt_ = g_cancellable_new();
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         attempt_, &StatusNotifierItem::on_registered, this);
}

// Its own cancellation means the watcher or name went away, or the item was destroyed, so nothing
// is changed.
void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (!reply) {
    // The watcher stays watched: when another takes its name, or it comes back, it is asked again.
    log_warning(log_target::lib,
                ovix::format("tray: the status notifier watcher did not take the icon: {}", error->message));
    g_error_free(error);
    self->set_state(false, false, false);
    return;
  }
  g_variant_unref(reply);
  // The last known host state is kept until the read below answers.
  self->set_state(true, self->host_registered_, false);
  self->read_host_registered();
}

void StatusNotifierItem::read_host_registered() {
  // Host signals before registration, or after it was dropped, are ignored. The read shares
  // attempt_, so dropping the registration also cancels it.
  if (!registered_ || !attempt_) return;
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, attempt_,
                         &StatusNotifierItem::on_host_property, this);
}

void StatusNotifierItem::on_host_property(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  bool host = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A value of any type other than boolean counts as no host.
    host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    // A watcher that cannot say whether a host shows items is taken to have none.
    log_warning(log_target::lib, ovix::format("tray: the status notifier watcher did not say whether a host shows "
                                              "the icon: {}",
                                              error->message));
    g_error_free(error);
  }
  self->set_state(self->registered_, host, false);
}

// The signal's arguments are not used; the property is read again instead.
void StatusNotifierItem::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant*, gpointer data) {
  static_cast<StatusNotifierItem*>(data)->read_host_registered();
}

void StatusNotifierItem::set_state(bool registered, bool host_registered, bool pending) {
  const bool changed = registered != registered_ || host_registered != host_registered_ || pending != pending_;
  registered_ = registered;
  // host_registered_ is forced false when not registered, so shown() cannot be true without a
  // registration.
  host_registered_ = registered && host_registered;
  pending_ = pending;
  if (changed && handlers_.shown_changed) handlers_.shown_changed();
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The bus has checked the arguments against the interface: only known methods with their own
  // signatures get here.
  const std::string_view name = method;
  // Scroll carries (is), not (ii), so it is answered before the coordinates are unpacked and
  // otherwise ignored.
  if (name == "Scroll") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  gint32 x = 0, y = 0;
  // The three remaining methods each carry two int32 coordinates.
  g_variant_get(parameters, "(ii)", &x, &y);
  // Answered first: a handler may run a nested loop (a popup menu) or end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const PhysicalPosition at{x, y};
  if (name == "Activate" && self->handlers_.activate) {
    self->handlers_.activate(at);
  } else if (name == "SecondaryActivate" && self->handlers_.secondary_activate) {
    self->handlers_.secondary_activate(at);
  } else if (name == "ContextMenu" && self->handlers_.context_menu) {
    self->handlers_.context_menu(at);
  }
}

// Gives an empty array when there are no pixmaps. The builder takes the floating byte array for
// each entry.
GVariant* StatusNotifierItem::pixmaps_variant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : pixmaps_) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view name = property;
  // Empty icon names and empty overlay and attention pixmaps leave IconPixmap as the only image a
  // host can draw.
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->id_.c_str());
  if (name == "Title") return g_variant_new_string(self->title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return self->pixmaps_variant();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  // The tooltip has no icon name, no pixmaps and no description; its title is the item's title.
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         self->title_.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // Unreachable for names in the interface description; it is kept as the reply for any other
  // name.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// The pixmaps are replaced even before the bus is ready, so the first read sees them. NewIcon
// makes hosts read IconPixmap again once the object is exported.
void StatusNotifierItem::set_icon(const RgbaImage& icon) {
  pixmaps_ = status_notifier_pixmaps(icon);
  if (!bus_ || !object_id_) return;
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, "NewIcon", nullptr, nullptr);
}

}  // namespace ovix::platform::gtk
