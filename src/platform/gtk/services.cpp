#include "platform/gtk/services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "base/format.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// Only a session that already has a bus is asked: looking one up otherwise could start a bus
// daemon of its own (X11 autolaunch).
GDBusConnection* session_bus() {
  if (!has_session_bus()) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

Status launch_uri(const std::string& uri) {
  GError* error = nullptr;
  GAppLaunchContext* context = nullptr;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  }
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  if (context) g_object_unref(context);
  if (!launched) return fail(take_error(error, "no application can open it"));
  return ok_status();
}

Status write_file_atomically(const fs::path& file, const std::string& contents) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(ovix::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) return fail(ovix::format("cannot write {}", temp.string()));
  }
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return fail(ovix::format("cannot write {}", file.string()));
  }
  return ok_status();
}

// A Desktop Entry Exec argument: in double quotes, where '"', '`', '$' and a backslash take a backslash;
// the value is then written as a string value, which doubles every backslash. '%' starts a field
// code, so a literal one is "%%".
std::string exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// The text handed to the system's opener: a URI, as every desktop opener takes one.
Result<std::string> file_uri(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(ovix::format("{}: {}", path.string(), ec.message()));
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  if (!uri) return fail(ovix::format("{} cannot be turned into a URI", path.string()));
  std::string text = uri;
  g_free(uri);
  return text;
}

// One run of the opener that is waited for: the first of its end and the grace time answers.
struct OpenerRun {
  OpenDone done;
  guint grace_source = 0;

  void answer(Status result) {
    if (!done) return;
    auto once = std::move(done);
    done = nullptr;
    once(std::move(result));
  }
};

gboolean on_opener_grace(gpointer data) {
  auto* run = static_cast<OpenerRun*>(data);
  run->grace_source = 0;
  run->answer(opener_outcome("xdg-open", std::nullopt));
  return G_SOURCE_REMOVE;
}

// The watch outlives the grace time: the child is reaped whenever it ends.
void on_opener_exit(GPid pid, gint wait_status, gpointer data) {
  auto* run = static_cast<OpenerRun*>(data);
  g_spawn_close_pid(pid);
  if (run->grace_source) g_source_remove(run->grace_source);
  run->answer(opener_outcome("xdg-open", wait_status));
  delete run;
}

// `xdg-open` with the target as its one argument, started without a shell; its exit status is
// the result, read from the main loop so the main thread never waits for it. Where it is not
// installed, GIO's own default handler takes the target.
void hand_to_opener(const std::string& target, OpenDone done) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* error = nullptr;
  GPid pid = 0;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
    if (g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
      g_error_free(error);
      return done(launch_uri(target));
    }
    return done(fail(take_error(error, "the opener could not be started")));
  }
  auto* run = new OpenerRun{std::move(done)};
  run->grace_source = g_timeout_add_seconds(static_cast<guint>(kOpenerGrace.count()), on_opener_grace, run);
  g_child_watch_add(pid, on_opener_exit, run);
}

struct RevealRequest {
  GtkOpener* opener;
  fs::path folder;
  OpenDone done;
};

}  // namespace

// ---- opener ----

bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return fs::is_socket(fs::path(runtime) / "bus", ec);
}

void GtkOpener::open_url(const std::string& url, OpenDone done) {
  // Only absolute URLs: a bare path or text must not reach the system's handlers.
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return done(fail(ovix::format("not a URL: {}", url)));
  g_free(scheme);
  hand_to_opener(url, std::move(done));
}

void GtkOpener::open_path(const fs::path& path, OpenDone done) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return done(fail(ovix::format("{} does not exist", path.string())));
  auto uri = file_uri(path);
  if (!uri) return done(fail(uri.error()));
  hand_to_opener(*uri, std::move(done));
}

void GtkOpener::reveal_path(const fs::path& path, OpenDone done) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return done(fail(ovix::format("{} does not exist", path.string())));
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return done(fail(ovix::format("{}: {}", path.string(), ec.message())));
  auto uri = file_uri(absolute);
  if (!uri) return done(fail(uri.error()));
  // Without a file manager service: show the folder itself, or the one that holds the file.
  fs::path folder = fs::is_directory(absolute, ec) ? absolute : absolute.parent_path();
  GDBusConnection* bus = session_bus();
  if (!bus) return open_path(folder, std::move(done));
  const gchar* uris[] = {uri->c_str(), nullptr};
  auto* request = new RevealRequest{this, std::move(folder), std::move(done)};
  // Asked without waiting: the main thread goes on while the file manager answers.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<RevealRequest> asked(static_cast<RevealRequest*>(data));
        GError* error = nullptr;
        GVariant* result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (result) {
          g_variant_unref(result);
          return asked->done(ok_status());
        }
        if (error) g_error_free(error);
        asked->opener->open_path(asked->folder, std::move(asked->done));
      },
      request);
  g_object_unref(bus);
}

// ---- autostart ----

void XdgAutostart::configure(std::string identifier, std::string name, fs::path executable) {
  identifier_ = std::move(identifier);
  name_ = std::move(name);
  executable_ = std::move(executable);
}

fs::path XdgAutostart::entry_path() const {
  return fs::path(g_get_user_config_dir()) / "autostart" / (identifier_ + ".desktop");
}

Result<std::string> autostart_entry_text(const std::string& name, const fs::path& executable) {
  if (executable.empty()) return fail("the program's own path is unknown");
  const std::string path = executable.string();
  for (char c : path + name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail(ovix::format("a start entry cannot hold the path {}", path));
    }
  }
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry += "Name=" + name + "\n";
  entry += "Exec=" + exec_argument(path) + "\n";
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return entry;
}

Status XdgAutostart::enable() {
  auto entry = autostart_entry_text(name_, executable_);
  if (!entry) return fail(entry.error());
  return write_file_atomically(entry_path(), *entry);
}

Status XdgAutostart::disable() {
  std::error_code ec;
  fs::remove(entry_path(), ec);
  if (ec) return fail(ovix::format("cannot remove {}: {}", entry_path().string(), ec.message()));
  return ok_status();
}

Result<bool> XdgAutostart::is_enabled() {
  std::error_code ec;
  return fs::exists(entry_path(), ec);
}

// ---- notifications ----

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

// ---- system settings ----

void XdgSystem::configure(const std::string& identifier) {
  data_dir_ = fs::path(g_get_user_data_dir()) / identifier;
  // A relative state folder (a stray XDG_STATE_HOME) would put the log wherever the program
  // happened to start: no log folder then.
  const fs::path state = g_get_user_state_dir();
  if (state.is_absolute()) {
    log_dir_ = state / identifier / "logs";
  } else {
    log_dir_ = fail(ovix::format("the log folder is unknown: the state folder \"{}\" is not an absolute path",
                                 state.string()));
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

// ---- incoming URLs ----

namespace {

// The argument with its scheme in lower case when it starts with one of `schemes` and ":"; the
// program parses the link itself, so only the scheme is looked at here.
std::optional<std::string> scheme_link(std::string_view arg, const std::vector<std::string>& schemes) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(arg.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  for (const auto& wanted : schemes) {
    if (scheme == wanted) return scheme + std::string(arg.substr(colon));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes,
                                     bool only_single_argument) {
  std::vector<std::string> out;
  if (args.size() < 2) return out;
  if (only_single_argument && args.size() != 2) return out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (auto link = scheme_link(args[i], schemes)) out.push_back(std::move(*link));
  }
  return out;
}

// ---- log sink ----

std::string format_log_line(const LogRecord& record) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return ovix::format("{}[{}][{}] {}\n", stamp, record.target, record.level == LogLevel::Error ? "ERROR" : "WARN",
                      record.message);
}

LogFileSink::LogFileSink(fs::path file, std::uintmax_t limit) : file_(std::move(file)), limit_(limit) {
  std::error_code ec;
  if (!file_.empty()) fs::create_directories(file_.parent_path(), ec);
}

void LogFileSink::write(const LogRecord& record) {
  if (!sink_keeps(record.level)) return;
  const std::string line = format_log_line(record);
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (file_.empty()) return;
  std::error_code ec;
  const auto size = fs::exists(file_, ec) ? fs::file_size(file_, ec) : 0;
  const bool start_afresh = !ec && size > 0 && size + line.size() > limit_;
  std::ofstream out(file_, std::ios::binary | (start_afresh ? std::ios::trunc : std::ios::app));
  out << line;
}

}  // namespace ovix::platform::gtk
