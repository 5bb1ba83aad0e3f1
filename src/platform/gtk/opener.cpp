#include "platform/gtk/opener.h"

#include <gtk/gtk.h>

#include <memory>

#include "base/format.h"
#include "platform/gtk/glib_error.h"
#include "platform/gtk/session_bus.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

Status launch_uri(const std::string& uri) {
  GError* error = nullptr;
  GAppLaunchContext* context = nullptr;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  } else {
    context = g_app_launch_context_new();
  }
  keep_session_environment(context);
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) return fail(take_error(error, "no application can open it"));
  return ok_status();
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
  gchar** environment = session_environment();
  const gboolean spawned = g_spawn_async(nullptr, argv, environment, flags, nullptr, nullptr, &pid, &error);
  g_strfreev(environment);
  if (!spawned) {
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
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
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

}  // namespace ovix::platform::gtk
