/*
 * Drives a real WebKitGTK view for the start-page tests. ensure_display sets up a private X
 * server, GTK and the "ovix-app" scheme once per process. The scheme handler answers each request
 * from serve_page_asset and records every style nonce it hands out. Page builds a window whose
 * view carries a recorder user script configured from the options' JSON, loads the path, and pumps
 * the main loop until the load finishes or times out. run waits for the recorder's
 * DOMContentLoaded mark before each scenario, and snapshot writes the visible area to a PNG;
 * ensure_display has to succeed before any Page is built, since Page needs GTK and the registered
 * scheme.
 */
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "context/asset_server.h"
#include "url/url.h"
#include "support/embedded_context.h"
#include "support/page_script.h"
#include "support/private_display.h"

namespace ovix::startpage {
namespace {

// Filled by the scheme handler in the order responses carried nonces and read through
// served_nonces; it is never cleared, so it covers every page loaded in the process.
std::vector<std::string> g_nonces;

// Every request is served against the one embedded context from the test support.
const AppContext& app_context() { return *ovix::testing::embedded_context(); }

// The "ovix-app" scheme, answered by the program's asset server.
void on_ovix_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto parsed = url::Url::parse(uri);
  // An unparsable URI falls back to "/"; otherwise the query is kept, so the asset server sees for
  // example "/index.html?offline=1".
  std::string path = parsed ? parsed->path() + parsed->search() : std::string("/");
  auto served = serve_page_asset(app_context(), path);
  // A serving failure ends the request with a G_IO_ERROR carrying the server's text instead of a
  // response.
  if (!served.ok()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Only responses that carry a style nonce are recorded; the first test compares the last entry
  // with the nonce on the page's style element.
  if (served->style_nonce) g_nonces.push_back(*served->style_nonce);
  // The body moves to the heap so the GBytes can point at it without a copy; the free function
  // deletes the string when the last reference to the bytes goes.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(served->status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The local references taken above are dropped here; the body string lives on until the bytes'
  // free function runs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads a whole file; a file that cannot be opened yields an empty string, not an error.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces only the first occurrence; if `from` is absent the text comes back unchanged.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

using testing::spin_until;

}  // namespace

// The function-local static runs the lambda once per process, so a failure is remembered and every
// later call returns the same text without retrying.
std::string ensure_display() {
  static const std::string error = [] {
    if (testing::use_temporary_home("ovix-startpage").empty()) return std::string("cannot make a temporary home");
    std::string e = testing::start_private_xvfb();
    if (!e.empty()) return e;
    // GTK must initialise against the private display started just above.
    if (!gtk_init_check(nullptr, nullptr)) return std::string("gtk_init_check failed on ") + getenv("DISPLAY");
    WebKitWebContext* context = webkit_web_context_get_default();
    // Registered as secure and CORS-enabled so the page's own requests under this scheme are
    // treated as a secure origin and may use CORS.
    webkit_web_context_register_uri_scheme(context, "ovix-app", on_ovix_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ovix-app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovix-app");
    return std::string();
  }();
  return error;
}

const std::vector<std::string>& served_nonces() { return g_nonces; }

// loaded and load_error are written only by the signal handlers connected in the constructor.
struct Page::Impl {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;
  std::string load_error;
};

// GTK settings are process-wide, so each Page sets both flags afresh; the tests check that
// WebKitGTK reports them as prefers-reduced-motion and prefers-color-scheme.
Page::Page(const PageOptions& options) : impl_(new Impl) {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", options.reduced_motion ? FALSE : TRUE,
               "gtk-application-prefer-dark-theme", options.dark ? TRUE : FALSE, nullptr);

  // The recorder source has a __CONFIG__ placeholder replaced by the options' JSON, for example
  // {"ipc":true,"replies":{...}}, so the script carries its config inline.
  const std::string recorder = replace_once(read_text(OVIX_STARTPAGE_RECORDER), "__CONFIG__", options.config.dump());
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start in the top frame so the fake command object and the recorder exist
  // before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(recorder.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  impl_->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(impl_->window), 1000, 700);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  gtk_widget_show_all(impl_->window);

  // WebKit also emits WEBKIT_LOAD_FINISHED after a failed load, so loaded only ends the wait and
  // the failure text is captured separately.
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(data)->loaded = true;
                   }),
                   impl_);
  g_signal_connect(
      impl_->view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        impl->load_error = std::string(uri) + ": " + error->message;
        // Returning FALSE lets WebKit's default handling of the failure go on.
        return FALSE;
      }),
      impl_);
  webkit_web_view_load_uri(impl_->view, ("ovix-app://localhost" + options.path).c_str());
  // spin_until pumps the main loop until the flag is set or 60 s pass; a recorded failure text
  // then replaces the time-out text because it is more specific.
  if (!spin_until(impl_->loaded, 60000)) load_error_ = "the page did not finish loading";
  if (!impl_->load_error.empty()) load_error_ = impl_->load_error;
}

Page::~Page() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
  // Let WebKit finish tearing the view down before the next page.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  delete impl_;
}

nlohmann::json Page::run(const std::string& scenario, int timeout_ms) {
  // Scenarios start once the page's own script has run (module scripts run before
  // DOMContentLoaded; the load-finished signal alone does not promise that under load).
  const std::string body = "await window.__REC__.until(() => window.__REC__.dcl !== null);\n" + scenario;
  // An error text means the scenario threw or timed out; the test is marked failed but continues
  // with an empty object, so callers check for "view" before reading fields.
  const auto answer = testing::run_in_page(impl_->view, body, timeout_ms);
  if (!answer.error.empty()) {
    ADD_FAILURE() << "scenario failed in the page: " << answer.error;
    return nlohmann::json::object();
  }
  // The scenario's returned text must be JSON; anything else makes parse throw.
  return nlohmann::json::parse(answer.text);
}

void Page::snapshot(const std::string& png_path) {
  // Shot lives in this frame and the callback writes through a pointer to it; done is set whether
  // or not a surface came back, so a failed snapshot writes no file but still ends the wait.
  struct Shot {
    bool done = false;
    std::string path;
  } shot{false, png_path};
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface) {
          cairo_surface_write_to_png(surface, s->path.c_str());
          cairo_surface_destroy(surface);
        }
        s->done = true;
      },
      &shot);
  // Waits at most 10 s for the callback.
  spin_until(shot.done, 10000);
}

}  // namespace ovix::startpage
