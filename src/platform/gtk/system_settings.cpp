#include "platform/gtk/system_settings.h"

#include <gtk/gtk.h>

#include "base/format.h"
#include "platform/gtk/session_bus.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

void XdgSystem::configure(const std::string& identifier) {
  data_dir_ = fs::path(g_get_user_data_dir()) / identifier;
  // A relative state folder (a stray XDG_STATE_HOME) would put the log wherever the program
  // happened to start: no log folder then.
  const fs::path state = g_get_user_state_dir();
  if (state.is_absolute()) {
    log_dir_ = state / identifier / "logs";
  } else {
    log_dir_ = fail(
        ovix::format("the log folder is unknown: the state folder \"{}\" is not an absolute path", state.string()));
  }
}

namespace {

// A setting's read waits this long at most: a hung or slow service holds the main thread up no
// longer, and the setting then counts as unread.
constexpr int kReadTimeoutMs = 500;

constexpr const char* kXfcePanelName = "org.xfce.Panel";
constexpr const char* kXfconfName = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";
constexpr const char* kPanelChannel = "xfce4-panel";
constexpr const char* kPanelDarkMode = "/panels/dark-mode";

// The desktop portal's colour scheme: 1 dark, 2 light, 0 no preference.
std::optional<bool> portal_prefers_light(GDBusConnection* bus) {
  // Portals older than ReadOne know only Read; one that did not answer in time is not asked twice.
  for (const char* method : {"ReadOne", "Read"}) {
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kReadTimeoutMs, nullptr, &error);
    if (!result) {
      const bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      if (error) g_error_free(error);
      if (unknown_method) continue;
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(result, "(v)", &value);
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
      GVariant* inner = g_variant_get_variant(value);
      g_variant_unref(value);
      value = inner;
    }
    std::optional<bool> answer;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      const auto scheme = g_variant_get_uint32(value);
      if (scheme == 1) answer = false;
      if (scheme == 2) answer = true;
    }
    if (value) g_variant_unref(value);
    g_variant_unref(result);
    return answer;
  }
  return std::nullopt;
}

// GNOME's setting, when its schema is installed (GSettings aborts on unknown schemas).
std::optional<bool> gnome_prefers_light() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return std::nullopt;
  const bool has_key = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has_key) return std::nullopt;
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  gchar* scheme = g_settings_get_string(settings, "color-scheme");
  const std::string value = scheme ? scheme : "";
  g_free(scheme);
  g_object_unref(settings);
  if (value == "prefer-dark") return false;
  if (value == "prefer-light") return true;
  return std::nullopt;
}

// The desktop's colour scheme where it states one: the portal's, else GNOME's key.
std::optional<bool> colour_scheme_prefers_light(GDBusConnection* bus) {
  if (bus) {
    if (auto answer = portal_prefers_light(bus)) return answer;
  }
  return gnome_prefers_light();
}

// The GTK theme itself. `desktop_prefers_dark` is the dark-theme switch as the desktop set it,
// read once: the program changes that switch for its windows later.
std::optional<bool> theme_prefers_light(std::optional<bool>& desktop_prefers_dark) {
  GtkSettings* gs = gtk_settings_get_default();
  if (!gs) return std::nullopt;
  if (!desktop_prefers_dark) {
    gboolean prefer_dark = FALSE;
    g_object_get(gs, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    desktop_prefers_dark = prefer_dark != FALSE;
  }
  gchar* theme = nullptr;
  g_object_get(gs, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
  if (*desktop_prefers_dark || name.find("dark") != std::string::npos) return false;
  if (!name.empty()) return true;
  return std::nullopt;
}

// What Xfce's panel says of its own colours.
enum class PanelSetting {
  Unstated,    // no Xfce panel runs, or its setting cannot be read
  Dark,        // dark mode on
  InGtkTheme,  // dark mode off or never set: the panel is drawn in the GTK theme
};

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, nullptr);
  if (!result) return false;
  gboolean owned = FALSE;
  g_variant_get(result, "(b)", &owned);
  g_variant_unref(result);
  return owned != FALSE;
}

PanelSetting xfce_panel_setting(GDBusConnection* bus) {
  // The settings store is asked only beside a running panel, and never started for the question.
  if (!name_has_owner(bus, kXfcePanelName)) return PanelSetting::Unstated;
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, kXfconfName, kXfconfPath, "org.xfce.Xfconf", "GetProperty",
                                                 g_variant_new("(ss)", kPanelChannel, kPanelDarkMode),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs,
                                                 nullptr, &error);
  if (!result) {
    gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
    const bool never_set = remote && std::string(remote) == "org.xfce.Xfconf.Error.PropertyNotFound";
    g_free(remote);
    if (error) g_error_free(error);
    return never_set ? PanelSetting::InGtkTheme : PanelSetting::Unstated;
  }
  GVariant* value = nullptr;
  g_variant_get(result, "(v)", &value);
  auto setting = PanelSetting::Unstated;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    setting = g_variant_get_boolean(value) ? PanelSetting::Dark : PanelSetting::InGtkTheme;
  }
  g_variant_unref(value);
  g_variant_unref(result);
  return setting;
}

void on_theme_setting(GObject*, GParamSpec*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

void on_portal_setting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  const bool relevant = std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "color-scheme";
  g_variant_unref(value);
  if (relevant) (*static_cast<std::function<void()>*>(data))();
}

// The store tells of every property of every channel; the bus already kept other channels away.
void on_xfconf_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* parameters, gpointer data) {
  const std::string signal = member;
  const bool changed = signal == "PropertyChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"));
  const bool removed = signal == "PropertyRemoved" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"));
  if (!changed && !removed) return;
  const gchar* channel = nullptr;
  const gchar* property = nullptr;
  g_variant_get_child(parameters, 0, "&s", &channel);
  g_variant_get_child(parameters, 1, "&s", &property);
  if (std::string(channel) == kPanelChannel && std::string(property) == kPanelDarkMode) {
    (*static_cast<std::function<void()>*>(data))();
  }
}

// A panel that starts after the program, or ends before it, changes whose setting answers.
void on_panel_vanished(GDBusConnection*, const gchar*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}
void on_panel_appeared(GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
  on_panel_vanished(bus, name, data);
}

}  // namespace

XdgSystem::~XdgSystem() { unwatch(); }

std::optional<bool> XdgSystem::prefers_light() {
  GDBusConnection* bus = session_bus();
  auto answer = colour_scheme_prefers_light(bus);
  if (bus) g_object_unref(bus);
  if (answer) return answer;
  return theme_prefers_light(desktop_prefers_dark_theme_);
}

std::optional<bool> XdgSystem::taskbar_light() {
  GDBusConnection* bus = session_bus();
  const auto panel = bus ? xfce_panel_setting(bus) : PanelSetting::Unstated;
  std::optional<bool> answer;
  switch (panel) {
    case PanelSetting::Dark: answer = false; break;
    case PanelSetting::InGtkTheme: answer = theme_prefers_light(desktop_prefers_dark_theme_); break;
    case PanelSetting::Unstated: answer = colour_scheme_prefers_light(bus); break;
  }
  if (bus) g_object_unref(bus);
  return answer;
}

std::optional<bool> XdgSystem::uses_light_theme(ThemeScope scope) {
  return scope == ThemeScope::System ? taskbar_light() : prefers_light();
}

void XdgSystem::watch(std::function<void()> changed) {
  unwatch();
  changed_ = std::move(changed);
  void* data = &changed_;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings) {
    theme_name_signal_ = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), data);
    prefer_dark_signal_ =
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting), data);
  }
  GDBusConnection* bus = session_bus();
  if (!bus) return;
  bus_ = bus;
  portal_subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting, data, nullptr);
  xfconf_subscription_ = g_dbus_connection_signal_subscribe(bus, kXfconfName, "org.xfce.Xfconf", nullptr, kXfconfPath,
                                                            kPanelChannel, G_DBUS_SIGNAL_FLAGS_NONE, on_xfconf_property,
                                                            data, nullptr);
  panel_watch_ = g_bus_watch_name_on_connection(bus, kXfcePanelName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_panel_appeared,
                                                on_panel_vanished, data, nullptr);
}

void XdgSystem::unwatch() {
  for (unsigned long* signal : {&theme_name_signal_, &prefer_dark_signal_}) {
    if (*signal) g_signal_handler_disconnect(gtk_settings_get_default(), *signal);
    *signal = 0;
  }
  if (auto* bus = static_cast<GDBusConnection*>(bus_)) {
    for (unsigned* subscription : {&portal_subscription_, &xfconf_subscription_}) {
      if (*subscription) g_dbus_connection_signal_unsubscribe(bus, *subscription);
      *subscription = 0;
    }
    if (panel_watch_) g_bus_unwatch_name(panel_watch_);
    panel_watch_ = 0;
    g_object_unref(bus);
    bus_ = nullptr;
  }
}

}  // namespace ovix::platform::gtk
