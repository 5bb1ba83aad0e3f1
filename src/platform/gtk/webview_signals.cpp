#include "platform/gtk/webview_signals.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "base/format.h"
#include "platform/gtk/window_entry.h"
#include "platform/gtk/windows.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

std::string request_uri(WebKitNavigationAction* action) {
  auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

std::string lower_scheme(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return "";
  std::string scheme = uri.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

// Schemes whose loads get a response: for them the navigation rule waits for the response
// policy, which is the one place that tells the top frame from a sub-frame.
bool answered_by_response(const WindowEntry& entry, const std::string& uri) {
  const auto scheme = lower_scheme(uri);
  return scheme == "http" || scheme == "https" || scheme == entry.owner->host().page_scheme || scheme == "data" ||
         scheme == "blob" || scheme == "file" || scheme == "about";
}

void decide_navigation(WindowEntry& entry, WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  const auto& handler = entry.settings.on_navigation;
  if (answered_by_response(entry, uri) || !handler || handler(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void decide_new_window(WindowEntry& entry, WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  if (entry.settings.on_new_window && !uri.empty()) (void)entry.settings.on_new_window(uri, NewWindowFeatures{});
  webkit_policy_decision_ignore(decision);
}

gboolean decide_response(WindowEntry& entry, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  auto* request = webkit_response_policy_decision_get_request(response);
  const std::string uri = request ? webkit_uri_request_get_uri(request) : "";
  if (entry.settings.on_navigation && !entry.settings.on_navigation(uri)) {
    webkit_policy_decision_ignore(decision);
  } else if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
    webkit_policy_decision_download(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(entry, decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      decide_new_window(entry, decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(entry, decision);
    default:
      return FALSE;
  }
}

WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open() reaches only this signal: the new-window rule applies and no popup is made.
  auto& entry = *static_cast<WindowEntry*>(data);
  const std::string uri = request_uri(action);
  if (entry.settings.on_new_window && !uri.empty()) (void)entry.settings.on_new_window(uri, NewWindowFeatures{});
  return nullptr;
}

// Whether a load event belongs to the engine's error page that follows a failed load.
bool engine_error_page_event(WindowEntry& entry, WebKitLoadEvent event) {
  using Step = WindowEntry::ErrorPage;
  switch (entry.error_page) {
    case Step::Idle:
      return false;
    case Step::AfterFailure:
      if (event == WEBKIT_LOAD_FINISHED) entry.error_page = Step::Next;
      return false;
    case Step::Next:
      if (event != WEBKIT_LOAD_STARTED) return false;
      entry.error_page = Step::Loading;
      return true;
    case Step::Loading:
      if (event == WEBKIT_LOAD_FINISHED) entry.error_page = Step::Idle;
      return true;
  }
  return false;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string url = uri ? uri : "";
  const bool report = !engine_error_page_event(entry, event) && entry.settings.on_page_load;
  if (event == WEBKIT_LOAD_STARTED) {
    if (report) entry.settings.on_page_load(entry.label, url, PageLoadEvent::Started);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: its bridge announces itself again; commands of the old one are gone.
    entry.bridge_ready = false;
    entry.in_flight.clear();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (report) entry.settings.on_page_load(entry.label, url, PageLoadEvent::Finished);
  }
}

// Reported before the failed load's Finished; a load that a newer one replaced is no failure.
// Returns FALSE so that the engine shows its error page: connected after every handler that may
// keep the page in place instead (and so return TRUE), it then knows that page is coming.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  entry.error_page = WindowEntry::ErrorPage::AfterFailure;
  if (entry.settings.on_page_load) {
    entry.settings.on_page_load(entry.label, failing_uri ? failing_uri : "", PageLoadEvent::Failed);
  }
  return FALSE;
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (entry.settings.on_title_changed) entry.settings.on_title_changed(entry.label, title ? title : "");
}

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::Camera;  // both need the camera too
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::Microphone;
    return PermissionKind::Unknown;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
  return PermissionKind::Unknown;
}

bool permission_allowed(WindowEntry& entry, const PageCaller& caller, WebKitPermissionRequest* request) {
  const auto kind = permission_kind(request);
  if (kind == PermissionKind::Unknown) return false;
  if (entry.settings.on_permission(caller, kind) != PermissionDecision::Allow) return false;
  // Camera and microphone together need both.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) && webkit_user_media_permission_is_for_video_device(media)) {
      return entry.settings.on_permission(caller, PermissionKind::Microphone) == PermissionDecision::Allow;
    }
  }
  return true;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  const bool allow = entry.settings.on_permission && permission_allowed(entry, PageCaller{entry.label, current_origin(entry)}, request);
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// ---- downloads ----

// A file name the page suggested, made safe to use as one path component.
std::string clean_file_name(const char* suggested) {
  std::string name = suggested ? suggested : "";
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool unsafe = u < 0x20 || std::string_view("/\\:;*?\"<>|").find(c) != std::string_view::npos;
    out += unsafe ? '_' : c;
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
  if (gchar* uri = g_filename_to_uri(requested.destination.c_str(), nullptr, nullptr)) {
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
  if (!entry || !entry->settings.on_download_finished) return;
  DownloadFinished finished{watch->url, watch->destination, !watch->failed};
  if (const char* dest = webkit_download_get_destination(download)) {
    if (gchar* file = g_filename_from_uri(dest, nullptr, nullptr)) {
      finished.path = fs::path(file);
      g_free(file);
    }
  }
  entry->settings.on_download_finished(watch->label, finished);
}

}  // namespace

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

void connect_webview_signals(WindowEntry& entry) {
  g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
  g_signal_connect(entry.view, "create", G_CALLBACK(on_create), &entry);
  g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_load_changed), &entry);
  g_signal_connect(entry.view, "notify::title", G_CALLBACK(on_title_changed), &entry);
  g_signal_connect(entry.view, "permission-request", G_CALLBACK(on_permission_request), &entry);
  // Last of the load-failed handlers: it runs only when no other one kept the page in place.
  g_signal_connect(entry.view, "load-failed", G_CALLBACK(on_load_failed), &entry);
}

}  // namespace ovix::platform::gtk
