#include "platform/gtk/windows.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro, which would rewrite our own result type.
#undef Status

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "config/url_rules.h"
#include "context/shell_commands.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/page_scripts.h"
#include "platform/gtk/window_state.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

// Pages mark the elements that move their frameless window with this attribute.
constexpr const char* kDragRegionAttribute = "data-ovix-drag-region";
// Events wait for a page's bridge; a page that never gets one must not grow the queue forever.
constexpr std::size_t kMaxQueuedEvents = 1000;

std::string local_origin() { return std::string(config::LOCAL_PAGE_ORIGIN); }

// The serialised origin of a URL as the engine sees it (scheme, host, port when not default).
std::string engine_origin(const char* uri) {
  if (!uri || !*uri) return "null";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return "null";
  const char* scheme = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  const guint16 port = webkit_security_origin_get_port(origin);
  std::string out = "null";
  if (scheme && host && *host) {
    out = ovix::format("{}://{}", scheme, host);
    if (port != 0) out += ovix::format(":{}", port);
  }
  webkit_security_origin_unref(origin);
  return out;
}

bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (video) return PermissionKind::Camera;  // a request for both needs the camera too
    if (audio) return PermissionKind::Microphone;
    return PermissionKind::Unknown;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
  return PermissionKind::Unknown;
}

// A file name the page suggested, made safe to use as one path component.
std::string clean_file_name(const char* suggested) {
  std::string name = suggested ? suggested : "";
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == ';' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|') {
      out += '_';
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  if (out.empty()) out = "download";
  if (out.size() > 200) out.resize(200);
  return out;
}

fs::path unique_path(const fs::path& folder, const std::string& name) {
  fs::path candidate = folder / name;
  std::error_code ec;
  const auto stem = fs::path(name).stem().string();
  const auto ext = fs::path(name).extension().string();
  for (int n = 1; fs::exists(candidate, ec) && n < 1000; ++n) {
    candidate = folder / ovix::format("{} ({}){}", stem, n, ext);
  }
  return candidate;
}

fs::path downloads_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

}  // namespace

struct WindowEntry {
  GtkWindows* owner = nullptr;
  std::string label;
  WindowSpec settings;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  GtkCssProvider* css = nullptr;
  std::vector<WindowEventListener> listeners;
  bool bridge_ready = false;
  std::deque<std::pair<std::string, std::string>> queued;
  std::set<std::int64_t> in_flight;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool content_protected = false;
  bool maximized = false;
  bool focused = false;
  std::optional<SavedGeometry> geometry;  // last normal geometry while shown
};

namespace {

// ---- signal trampolines (C linkage shapes, no exceptions escape) ----

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  const auto decision = entry->owner->dispatch(entry->label, WindowEvent{WindowEventKind::CloseRequested});
  return decision == EventDecision::Prevent ? TRUE : FALSE;  // FALSE lets GTK destroy the window
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->owner->on_destroyed(entry->label);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->focused = true;
  entry->owner->dispatch(entry->label, WindowEvent{WindowEventKind::Focused});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->focused = false;
  entry->owner->dispatch(entry->label, WindowEvent{WindowEventKind::Blurred});
  return FALSE;
}

void remember_geometry(WindowEntry* entry) {
  auto* host = entry->owner->host().window_state;
  if (!host || !host->remembers(entry->label) || !gtk_widget_get_visible(entry->window)) return;
  if (entry->maximized) {
    if (entry->geometry) {
      auto g = *entry->geometry;
      g.maximized = true;
      host->record(entry->label, g);
    }
    return;
  }
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(entry->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(entry->window), &w, &h);
  const int scale = gtk_widget_get_scale_factor(entry->window);
  entry->geometry = SavedGeometry{x * scale, y * scale, w, h, false};
  host->record(entry->label, *entry->geometry);
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  remember_geometry(static_cast<WindowEntry*>(data));
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  remember_geometry(entry);
  return FALSE;
}

WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open() reaches only this signal: the new-window rule applies and no popup is made.
  auto* entry = static_cast<WindowEntry*>(data);
  auto* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (entry->settings.on_new_window && uri) (void)entry->settings.on_new_window(uri, NewWindowFeatures{});
  return nullptr;
}

// Schemes whose loads get a response: for them the navigation rule waits for the response
// policy, which is the one place that tells the top frame from a sub-frame.
bool answered_by_response(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = uri.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == config::LOCAL_PAGE_SCHEME || scheme == "data" ||
         scheme == "blob" || scheme == "file" || scheme == "about";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      auto* request = webkit_navigation_action_get_request(action);
      const std::string uri = request ? webkit_uri_request_get_uri(request) : "";
      if (answered_by_response(uri) || !entry->settings.on_navigation) {
        webkit_policy_decision_use(decision);
      } else if (entry->settings.on_navigation(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      auto* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (entry->settings.on_new_window && uri) (void)entry->settings.on_new_window(uri, NewWindowFeatures{});
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      auto* request = webkit_response_policy_decision_get_request(response_decision);
      const std::string uri = request ? webkit_uri_request_get_uri(request) : "";
      if (entry->settings.on_navigation && !entry->settings.on_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) {
    if (entry->settings.on_page_load) entry->settings.on_page_load(entry->label, url, PageLoadEvent::Started);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: its bridge announces itself again; commands of the old one are gone.
    entry->bridge_ready = false;
    entry->in_flight.clear();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (entry->settings.on_page_load) entry->settings.on_page_load(entry->label, url, PageLoadEvent::Finished);
  }
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (entry->settings.on_title_changed) entry->settings.on_title_changed(entry->label, title ? title : "");
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (!entry->settings.on_permission) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  PageCaller caller{entry->label, engine_origin(webkit_web_view_get_uri(view))};
  auto kind = permission_kind(request);
  bool allow = kind != PermissionKind::Unknown && entry->settings.on_permission(caller, kind) == PermissionDecision::Allow;
  // Camera and microphone together need both.
  if (allow && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) && webkit_user_media_permission_is_for_video_device(media)) {
      allow = entry->settings.on_permission(caller, PermissionKind::Microphone) == PermissionDecision::Allow;
    }
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean on_script_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  char* text = jsc_value_to_json(value, 0);
  const std::string message = text ? text : "null";
  g_free(text);
  entry->owner->on_script_message(*entry, message, reply, jsc_value_get_context(value));
  return TRUE;
}

// ---- custom scheme ----

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_local_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindows*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  if (!parsed || !host || std::string(host) != config::LOCAL_PAGE_HOST) {
    if (parsed) g_uri_unref(parsed);
    finish_with_error(request, "no such page");
    return;
  }
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  if (path.empty()) path = "/";
  const auto& assets = self->host().assets;
  if (!assets) {
    finish_with_error(request, "no page server");
    return;
  }
  AssetResponse response;
  try {
    response = assets(path);
  } catch (...) {
    finish_with_error(request, "the page server failed");
    return;
  }
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) has_type = true;
  }
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    // set_content_type alone gives fetch() no Content-Type header.
    if (!has_type) soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// ---- downloads ----

struct DownloadWatch {
  GtkWindows* owner;
  std::string label;
  std::string url;
  std::optional<fs::path> destination;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* watch = static_cast<DownloadWatch*>(data);
  auto* entry = watch->owner->find(watch->label);
  DownloadRequested requested{watch->url, unique_path(downloads_folder(), clean_file_name(suggested))};
  if (entry && entry->settings.on_download_requested && !entry->settings.on_download_requested(watch->label, requested)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::error_code ec;
  fs::create_directories(requested.destination.parent_path(), ec);
  gchar* uri = g_filename_to_uri(requested.destination.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_destination(download, uri);
    g_free(uri);
  }
  watch->destination = requested.destination;
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadWatch*>(data)->failed = true; }

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<DownloadWatch*>(data);
  auto* entry = watch->owner->find(watch->label);
  if (entry && entry->settings.on_download_finished) {
    DownloadFinished finished{watch->url, std::nullopt, !watch->failed};
    if (const char* dest = webkit_download_get_destination(download)) {
      if (gchar* file = g_filename_from_uri(dest, nullptr, nullptr)) {
        finished.path = fs::path(file);
        g_free(file);
      }
    } else if (watch->destination) {
      finished.path = watch->destination;
    }
    entry->settings.on_download_finished(watch->label, finished);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkWindows*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* entry = view ? self->find_by_view(view) : nullptr;
  if (!entry) {
    webkit_download_cancel(download);
    return;
  }
  auto* request = webkit_download_get_request(download);
  auto* watch = new DownloadWatch{self, entry->label, request ? webkit_uri_request_get_uri(request) : "", {}, false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), watch);
  g_signal_connect_data(download, "finished", G_CALLBACK(on_download_finished), watch,
                        [](gpointer d, GClosure*) { delete static_cast<DownloadWatch*>(d); }, G_CONNECT_DEFAULT);
}

void apply_background(WindowEntry& entry, const Rgba& color) {
  GdkRGBA rgba = to_gdk(color);
  webkit_web_view_set_background_color(entry.view, &rgba);
  if (!entry.css) {
    entry.css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry.window), GTK_STYLE_PROVIDER(entry.css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const auto css = ovix::format("window {{ background-color: rgba({},{},{},{:.3f}); }}", color.r, color.g, color.b,
                                color.a / 255.0);
  gtk_css_provider_load_from_data(entry.css, css.c_str(), -1, nullptr);
}

void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context, const CommandReply& answer) {
  switch (answer.kind) {
    case CommandReply::Kind::JsonBody: {
      const std::string text = "j" + (answer.text.empty() ? std::string("null") : answer.text);
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      break;
    }
    case CommandReply::Kind::RawBody: {
      // Bytes do not survive the message channel as bytes: they travel as base64 text and the
      // page API turns them back into an ArrayBuffer.
      gchar* b64 = g_base64_encode(answer.bytes.data(), answer.bytes.size());
      const std::string text = std::string("b") + b64;
      g_free(b64);
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      break;
    }
    case CommandReply::Kind::ErrorText:
      webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
      break;
  }
}

}  // namespace

// ---- GtkWindows ----

GtkWindows::GtkWindows(GtkLoop& loop) : WindowShell(loop), gtk_loop_(loop) {}

GtkWindows::~GtkWindows() {
  destroy_all();
  if (context_) g_object_unref(static_cast<WebKitWebContext*>(context_));
}

void GtkWindows::configure(WindowHost host) { host_ = std::move(host); }

void GtkWindows::ensure_context() {
  if (context_) return;
  const auto base = host_.data_dir / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  webkit_web_context_register_uri_scheme(context, config::LOCAL_PAGE_SCHEME.data(), on_local_page_request, this,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config::LOCAL_PAGE_SCHEME.data());
  // Some WebKitGTK versions need a CORS-enabled scheme for top-level loads.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::LOCAL_PAGE_SCHEME.data());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
#ifdef OVIX_E2E_HOOKS
  // Test builds only: the end-to-end service runs with a throw-away certificate for localhost.
  if (const char* pem = std::getenv("OVIX_E2E_TRUST_CERT"); pem && *pem) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(pem, &error);
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
      webkit_web_context_allow_tls_certificate_for_host(context, cert, "127.0.0.1");
      g_object_unref(cert);
    } else if (error) {
      log_warning(log_target::lib, ovix::format("test certificate not loaded: {}", error->message));
      g_error_free(error);
    }
  }
#endif
  context_ = context;
}

WindowEntry* GtkWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowEntry* GtkWindows::find_by_view(const void* view) {
  for (auto& [label, entry] : windows_) {
    if (entry->view == view) return entry.get();
  }
  return nullptr;
}

Status GtkWindows::do_create(WindowSpec settings) {
  if (settings.label.empty()) return fail("a window needs a label");
  if (windows_.count(settings.label)) return fail(ovix::format("a window with label `{}` already exists", settings.label));
  ensure_context();
  auto* context = static_cast<WebKitWebContext*>(context_);

  auto entry = std::make_unique<WindowEntry>();
  entry->owner = this;
  entry->label = settings.label;
  if (settings.on_event) entry->listeners.push_back(settings.on_event);

  // Scripts: the page's init script and the page API in the page world, the bridge in its own
  // world; all in the top frame only, before the page's own scripts.
  entry->ucm = webkit_user_content_manager_new();
  const auto add_script = [&](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(entry->ucm, script);
    webkit_user_script_unref(script);
  };
  if (!settings.init_script.empty()) add_script(settings.init_script, nullptr);
  add_script(page_api_script(), nullptr);
#ifdef OVIX_E2E_HOOKS
  // Test builds only: the end-to-end tests' own recorder, before the page's scripts.
  if (const char* recorder = std::getenv("OVIX_E2E_PAGE_SCRIPT"); recorder && *recorder) add_script(recorder, nullptr);
#endif
  add_script(bridge_script(kDragRegionAttribute), kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(entry->ucm, kBridgeHandler, kBridgeWorld);
  g_signal_connect(entry->ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_script_message_cb), entry.get());

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(web_settings, settings.clipboard_access);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  // Compositing costs memory and start-up time, and buys nothing on a software renderer.
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // Views related to a live one share its web process: all our pages come from the program or
  // the service, one trust domain.
  WebKitWebView* related = nullptr;
  for (auto& [label, other] : windows_) {
    if (other->view) {
      related = other->view;
      break;
    }
  }
  GObject* object = related
                        ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", web_settings,
                                                "user-content-manager", entry->ucm, nullptr))
                        : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", web_settings,
                                                "user-content-manager", entry->ucm, nullptr));
  g_object_unref(web_settings);
  entry->view = WEBKIT_WEB_VIEW(object);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, settings.title.c_str());
  gtk_window_set_resizable(w, settings.resizable);
  gtk_window_set_decorated(w, settings.decorations);
  // Keep-above and skip-taskbar must be set before the window is first shown.
  gtk_window_set_keep_above(w, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, settings.skip_taskbar || settings.tool_window);
  gtk_window_set_skip_pager_hint(w, settings.skip_taskbar || settings.tool_window);
  gtk_window_set_accept_focus(w, settings.focusable);
  gtk_window_set_focus_on_map(w, settings.focusable && settings.focused);
  if (settings.tool_window) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (settings.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (settings.inner_size) {
    gtk_window_set_default_size(w, static_cast<int>(std::lround(settings.inner_size->width)),
                                static_cast<int>(std::lround(settings.inner_size->height)));
  }
  if (settings.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(settings.min_inner_size->width));
    hints.min_height = static_cast<int>(std::lround(settings.min_inner_size->height));
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  if (settings.position) {
    gtk_window_move(w, settings.position->x / scale, settings.position->y / scale);
  } else if (settings.centered) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  bool restore_maximized = false;
  if (host_.window_state && host_.window_state->remembers(settings.label)) {
    if (auto saved = host_.window_state->restore(settings.label)) {
      gtk_window_set_default_size(w, saved->width, saved->height);
      // A position off every monitor (a monitor that went away) is not restored.
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, saved->x / scale + 10, saved->y / scale + 10);
      GdkRectangle area{};
      if (monitor) gdk_monitor_get_geometry(monitor, &area);
      if (monitor && saved->x / scale >= area.x - 10 && saved->y / scale >= area.y - 10 &&
          saved->x / scale < area.x + area.width && saved->y / scale < area.y + area.height) {
        gtk_window_set_position(w, GTK_WIN_POS_NONE);
        gtk_window_move(w, saved->x / scale, saved->y / scale);
      }
      restore_maximized = saved->maximized;
      entry->geometry = saved;
      entry->geometry->maximized = false;
    }
  }
  if (settings.background) apply_background(*entry, *settings.background);
  if (settings.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(entry->view, &clear);
  }

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
  gtk_widget_show(GTK_WIDGET(entry->view));

  WindowEntry* raw = entry.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(entry->view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(entry->view, "notify::title", G_CALLBACK(on_title_changed), raw);
  g_signal_connect(entry->view, "permission-request", G_CALLBACK(on_permission_request), raw);

  entry->settings = std::move(settings);
  const std::string label = entry->label;
  const PageLocation page = entry->settings.page;
  const bool visible = entry->settings.visible;
  windows_.emplace(label, std::move(entry));
  order_.push_back(label);

  if (page.kind == PageLocation::Kind::Local) {
    std::string path = page.target;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    webkit_web_view_load_uri(raw->view, (local_origin() + path).c_str());
  } else {
    webkit_web_view_load_uri(raw->view, page.target.c_str());
  }
  gtk_widget_realize(window);
  if (visible) {
    gtk_widget_show(window);
    if (restore_maximized) gtk_window_maximize(w);
  }
  return ok_status();
}

void GtkWindows::close_request(const std::string& label) {
  auto* entry = find(label);
  if (!entry) return;
  if (dispatch(label, WindowEvent{WindowEventKind::CloseRequested}) == EventDecision::Prevent) return;
  gtk_widget_destroy(entry->window);
}

Status GtkWindows::do_request(const std::string& label, const WindowRequest& req) {
  auto* entry = find(label);
  if (!entry) return fail(ovix::format("window not found: {}", label));
  GtkWindow* w = GTK_WINDOW(entry->window);
  const int scale = std::max(1, gtk_widget_get_scale_factor(entry->window));
  Status result = ok_status();
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::Show>) {
          gtk_widget_show(entry->window);
        } else if constexpr (std::is_same_v<R, request::Hide>) {
          gtk_widget_hide(entry->window);
        } else if constexpr (std::is_same_v<R, request::Unminimize>) {
          gtk_window_deiconify(w);
        } else if constexpr (std::is_same_v<R, request::Minimize>) {
          gtk_window_iconify(w);
        } else if constexpr (std::is_same_v<R, request::ToggleMaximize>) {
          if (gtk_window_is_maximized(w)) {
            gtk_window_unmaximize(w);
          } else {
            gtk_window_maximize(w);
          }
        } else if constexpr (std::is_same_v<R, request::Focus>) {
          if (gtk_widget_get_visible(entry->window)) {
            gtk_window_present_with_time(w, gtk_get_current_event_time());
            // Without a window manager nobody hands out the focus: take it ourselves.
            if (GdkWindow* gw = gtk_widget_get_window(entry->window)) gdk_window_focus(gw, gtk_get_current_event_time());
          }
        } else if constexpr (std::is_same_v<R, request::Close>) {
          close_request(label);
        } else if constexpr (std::is_same_v<R, request::StartDragging>) {
          GdkDisplay* display = gtk_widget_get_display(entry->window);
          GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
          int x = 0, y = 0;
          gdk_device_get_position(pointer, nullptr, &x, &y);
          gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
        } else if constexpr (std::is_same_v<R, request::Reload>) {
          webkit_web_view_reload(entry->view);
        } else if constexpr (std::is_same_v<R, request::SetTitle>) {
          gtk_window_set_title(w, r.title.c_str());
        } else if constexpr (std::is_same_v<R, request::SetPosition>) {
          gtk_window_move(w, r.position.x / scale, r.position.y / scale);
        } else if constexpr (std::is_same_v<R, request::SetSize>) {
          gtk_window_resize(w, std::max(1, static_cast<int>(r.size.width) / scale),
                            std::max(1, static_cast<int>(r.size.height) / scale));
        } else if constexpr (std::is_same_v<R, request::SetContentProtected>) {
          // X11 has no way to keep a window out of other clients' screen captures.
          entry->content_protected = r.on;
        } else if constexpr (std::is_same_v<R, request::SetIgnoreCursorEvents>) {
          if (r.on) {
            cairo_region_t* empty = cairo_region_create();
            gtk_widget_input_shape_combine_region(entry->window, empty);
            cairo_region_destroy(empty);
          } else {
            gtk_widget_input_shape_combine_region(entry->window, nullptr);
          }
        } else if constexpr (std::is_same_v<R, request::SetFocusable>) {
          gtk_window_set_accept_focus(w, r.on);
          gtk_window_set_focus_on_map(w, r.on);
        } else if constexpr (std::is_same_v<R, request::SetAlwaysOnTop>) {
          gtk_window_set_keep_above(w, r.on);
        } else if constexpr (std::is_same_v<R, request::Navigate>) {
          webkit_web_view_load_uri(entry->view, r.url.c_str());
        } else if constexpr (std::is_same_v<R, request::SetBadgeCount>) {
          result = fail("badge counts are not supported on this desktop");
        } else if constexpr (std::is_same_v<R, request::SetTheme>) {
          // GTK 3 has one dark-theme preference per application; pages follow it.
          GtkSettings* gs = gtk_settings_get_default();
          bool dark;
          if (r.theme) {
            dark = *r.theme == Theme::Dark;
          } else {
            auto light = host_.apps_use_light_theme ? host_.apps_use_light_theme() : std::nullopt;
            dark = !light.value_or(false);
          }
          g_object_set(gs, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
        } else if constexpr (std::is_same_v<R, request::SetBackground>) {
          apply_background(*entry, r.color);
        }
      },
      req);
  return result;
}

Status GtkWindows::do_listen(const std::string& label, WindowEventListener listener) {
  auto* entry = find(label);
  if (!entry) return fail(ovix::format("window not found: {}", label));
  entry->listeners.push_back(std::move(listener));
  return ok_status();
}

std::vector<std::string> GtkWindows::do_labels() { return order_; }

Result<bool> GtkWindows::do_is_visible(const std::string& label) {
  if (auto* e = find(label)) return static_cast<bool>(gtk_widget_get_visible(e->window));
  return fail(ovix::format("window not found: {}", label));
}

Result<bool> GtkWindows::do_is_focused(const std::string& label) {
  if (auto* e = find(label)) return static_cast<bool>(gtk_window_has_toplevel_focus(GTK_WINDOW(e->window)));
  return fail(ovix::format("window not found: {}", label));
}

Result<bool> GtkWindows::do_is_maximized(const std::string& label) {
  if (auto* e = find(label)) return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(e->window)));
  return fail(ovix::format("window not found: {}", label));
}

Result<double> GtkWindows::do_scale_factor(const std::string& label) {
  if (auto* e = find(label)) return static_cast<double>(gtk_widget_get_scale_factor(e->window));
  return fail(ovix::format("window not found: {}", label));
}

namespace {

// The window's outer rectangle in physical pixels: the frame the window manager drew when the
// window is shown, else what GTK was last told.
GdkRectangle outer_rect(GtkWidget* window) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  GdkRectangle r{};
  GdkWindow* gw = gtk_widget_get_window(window);
  if (gw && gtk_widget_get_visible(window)) {
    gdk_window_get_frame_extents(gw, &r);
  } else {
    gtk_window_get_position(GTK_WINDOW(window), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(window), &r.width, &r.height);
  }
  return GdkRectangle{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

}  // namespace

Result<PhysicalPosition> GtkWindows::do_outer_position(const std::string& label) {
  auto* e = find(label);
  if (!e) return fail(ovix::format("window not found: {}", label));
  const auto r = outer_rect(e->window);
  return PhysicalPosition{r.x, r.y};
}

Result<PhysicalSize> GtkWindows::do_outer_size(const std::string& label) {
  auto* e = find(label);
  if (!e) return fail(ovix::format("window not found: {}", label));
  const auto r = outer_rect(e->window);
  return PhysicalSize{static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)};
}

Result<NativeWindow> GtkWindows::do_native_handle(const std::string& label) {
  auto* e = find(label);
  if (!e) return fail(ovix::format("window not found: {}", label));
  gtk_widget_realize(e->window);
  GdkWindow* gw = gtk_widget_get_window(e->window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return fail("the window has no X11 window");
  return static_cast<NativeWindow>(gdk_x11_window_get_xid(gw));
}

std::set<NativeWindow> GtkWindows::own_native_windows() {
  std::set<NativeWindow> out;
  for (auto& [label, e] : windows_) {
    GdkWindow* gw = gtk_widget_get_window(e->window);
    if (gw && GDK_IS_X11_WINDOW(gw)) out.insert(static_cast<NativeWindow>(gdk_x11_window_get_xid(gw)));
  }
  return out;
}

EventDecision GtkWindows::dispatch(const std::string& label, const WindowEvent& event) {
  auto* entry = find(label);
  if (!entry) return EventDecision::Proceed;
  auto listeners = entry->listeners;  // a listener may add listeners or close windows
  auto decision = EventDecision::Proceed;
  for (auto& l : listeners) {
    try {
      if (l(label, event) == EventDecision::Prevent) decision = EventDecision::Prevent;
    } catch (...) {
      log_error(log_target::lib, ovix::format("a window listener of {} failed", label));
    }
  }
  return decision;
}

void GtkWindows::on_destroyed(const std::string& label_ref) {
  const std::string label = label_ref;  // the entry that holds `label_ref` goes away below
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  WindowEntry* entry = it->second.get();
  dispatch(label, WindowEvent{WindowEventKind::Destroyed});
  *entry->alive = false;
  g_signal_handlers_disconnect_by_data(entry->window, entry);
  g_signal_handlers_disconnect_by_data(entry->view, entry);
  g_signal_handlers_disconnect_by_data(entry->ucm, entry);
  webkit_user_content_manager_unregister_script_message_handler_in_world(entry->ucm, kBridgeHandler, kBridgeWorld);
  g_object_unref(entry->ucm);
  if (entry->css) g_object_unref(entry->css);
  windows_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
  if (host_.window_state) {
    if (auto st = host_.window_state->save(); !st) log_warning(log_target::lib, st.error());
  }
  // As on every desktop: when the last window has gone the program is asked to exit.
  if (windows_.empty() && !destroying_all_) gtk_loop_.request_exit_without_code();
}

void GtkWindows::destroy_all() {
  destroying_all_ = true;
  const auto labels = order_;
  for (const auto& label : labels) {
    if (auto* e = find(label)) gtk_widget_destroy(e->window);
  }
  destroying_all_ = false;
}

void GtkWindows::broadcast_theme(Theme theme) {
  const auto labels = order_;
  for (const auto& label : labels) dispatch(label, WindowEvent{WindowEventKind::ThemeChanged, theme});
}

// ---- commands and events ----

void GtkWindows::on_script_message(WindowEntry& entry, const std::string& message_json, void* reply_ptr,
                                   void* context_ptr) {
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);
  auto* js = static_cast<JSCContext*>(context_ptr);
  auto parsed = json::parse(message_json);
  if (!parsed || !parsed->is_object()) {
    webkit_script_message_reply_return_error_message(reply, "malformed message");
    return;
  }
  const auto& msg = *parsed;
  const std::string kind = msg.value("k", "");
  const auto answer_bool = [&](bool value) {
    JSCValue* v = jsc_value_new_boolean(js, value);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  };
  if (kind == "ready") {
    entry.bridge_ready = true;
    answer_bool(true);
    flush_events(entry);
    return;
  }
  if (kind == "probe") {
    const auto id = msg.value("id", std::int64_t{-1});
    answer_bool(entry.in_flight.count(id) > 0);
    return;
  }
  if (kind == "drag") {
    answer_bool(true);
    // A drag is the page's start_dragging command: it passes the permission tables like any other,
    // so a page without that grant cannot move its window by marking a drag region.
    if (host_.commands) {
      const std::string key(shell_command::WINDOW_START_DRAGGING);
      CommandRequest drag{key, json::Json::object(),
                          CommandCaller{entry.label, entry.label, engine_origin(webkit_web_view_get_uri(entry.view))}};
      host_.commands(std::move(drag), Responder(key, [](CommandReply) {}));
    }
    return;
  }
  if (kind != "cmd") {
    webkit_script_message_reply_return_error_message(reply, "unknown message");
    return;
  }
  const auto id = msg.value("id", std::int64_t{-1});
  const std::string name = msg.value("cmd", "");
  CommandRequest request;
  request.name = name;
  if (auto b = msg.find("bytes"); b != msg.end() && b->is_string()) {
    gsize length = 0;
    guchar* data = g_base64_decode(b->get<std::string>().c_str(), &length);
    request.payload = Bytes(data, data + length);
    g_free(data);
  } else {
    auto args = json::parse(msg.value("args", "{}"));
    if (!args) {
      webkit_script_message_reply_return_error_message(reply, "the command's arguments are not JSON");
      return;
    }
    request.payload = std::move(args).value();
  }
  // Who is asking comes from our own registry and from the engine, never from the message.
  request.caller = CommandCaller{entry.label, entry.label, engine_origin(webkit_web_view_get_uri(entry.view))};

  // The reply is made in the message's own JS context, which must outlive a late answer.
  JSCContext* context = JSC_CONTEXT(g_object_ref(js));
  webkit_script_message_reply_ref(reply);
  entry.in_flight.insert(id);
  std::weak_ptr<bool> alive = entry.alive;
  GtkLoop* loop = &gtk_loop_;
  WindowEntry* target = &entry;
  auto deliver = [loop, reply, context, alive, target, id](CommandReply answer) {
    auto send = [reply, context, alive, target, id, answer = std::move(answer)] {
      if (auto live = alive.lock(); live && *live) target->in_flight.erase(id);
      reply_to_page(reply, context, answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (loop->is_main_thread()) {
      send();
    } else {
      (void)loop->post(std::move(send));  // after shutdown the page is gone anyway
    }
  };
  Responder responder(name, std::move(deliver));
  if (!host_.commands) {
    responder.reject("no command handler installed");
    return;
  }
  try {
    host_.commands(std::move(request), responder);
  } catch (const std::exception& e) {
    responder.reject(ovix::format("command {} failed: {}", name, e.what()));
  } catch (...) {
    responder.reject(ovix::format("command {} failed", name));
  }
}

void GtkWindows::send_to_page(WindowEntry& entry, const std::string& event, const std::string& payload_json) {
  const std::string script =
      ovix::format("window.__ovixBridge && window.__ovixBridge.event({}, {});", json::quote(event), json::quote(payload_json));
  webkit_web_view_evaluate_javascript(entry.view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkWindows::flush_events(WindowEntry& entry) {
  while (entry.bridge_ready && !entry.queued.empty()) {
    auto [event, payload] = std::move(entry.queued.front());
    entry.queued.pop_front();
    send_to_page(entry, event, payload);
  }
}

Status GtkWindows::deliver(const std::string& label, const std::string& event, const std::string& payload_json) {
  std::vector<WindowEntry*> targets;
  if (label.empty()) {
    for (const auto& l : order_) targets.push_back(find(l));
  } else {
    auto* e = find(label);
    if (!e) return fail(ovix::format("window not found: {}", label));
    targets.push_back(e);
  }
  for (auto* e : targets) {
    if (e->bridge_ready && e->queued.empty()) {
      send_to_page(*e, event, payload_json);
      continue;
    }
    if (e->queued.size() >= kMaxQueuedEvents) e->queued.pop_front();
    e->queued.emplace_back(event, payload_json);
  }
  return ok_status();
}

// ---- test hooks ----

void GtkWindows::evaluate(const std::string& label, const std::string& script,
                          std::function<void(Result<std::string>)> done) {
  auto* e = find(label);
  if (!e) {
    done(fail(ovix::format("window not found: {}", label)));
    return;
  }
  auto* holder = new std::function<void(Result<std::string>)>(std::move(done));
  const std::string wrapped = "JSON.stringify((() => { return (" + script + "); })())";
  webkit_web_view_evaluate_javascript(
      e->view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* cb = static_cast<std::function<void(Result<std::string>)>*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*cb)(fail(error ? error->message : "script failed"));
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          (*cb)(std::string(text ? text : "null"));
          g_free(text);
          g_object_unref(value);
        }
        delete cb;
      },
      holder);
}

void GtkWindows::snapshot(const std::string& label, const fs::path& png, std::function<void(Status)> done) {
  auto* e = find(label);
  if (!e) {
    done(fail(ovix::format("window not found: {}", label)));
    return;
  }
  struct Pending {
    fs::path png;
    std::function<void(Status)> done;
  };
  auto* pending = new Pending{png, std::move(done)};
  webkit_web_view_get_snapshot(
      e->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          p->done(fail(error ? error->message : "no snapshot"));
          if (error) g_error_free(error);
        } else {
          const auto status = cairo_surface_write_to_png(surface, p->png.c_str());
          cairo_surface_destroy(surface);
          p->done(status == CAIRO_STATUS_SUCCESS ? ok_status() : Status(fail("cannot write the PNG")));
        }
        delete p;
      },
      pending);
}

}  // namespace ovix::platform::gtk
