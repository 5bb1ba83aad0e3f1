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

// The desktop portal's colour scheme: 1 dark, 2 light, 0 no preference.
std::optional<bool> portal_prefers_light(GDBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        500, nullptr, &error);
    if (!result) {
      if (error) g_error_free(error);
      continue;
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

}  // namespace

std::optional<bool> XdgSystem::prefers_light() {
  if (GDBusConnection* bus = session_bus()) {
    const auto answer = portal_prefers_light(bus);
    g_object_unref(bus);
    if (answer) return answer;
  }
  if (auto answer = gnome_prefers_light()) return answer;
  return theme_prefers_light(desktop_prefers_dark_theme_);
}

std::optional<bool> XdgSystem::uses_light_theme(ThemeScope) {
  // The desktop has one light/dark setting for the panel and for applications alike.
  return prefers_light();
}

}  // namespace ovix::platform::gtk
