#include "platform/gtk/webview_signals.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/load_failure_page.h"
#include "platform/page_recovery.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/window_builder.h"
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

// Navigations the window's rule is not asked about here, because the navigation action does not
// say whether it is for the top frame: http(s) top-frame requests are decided by the web process
// asking us before it sends them (redirects included); our own scheme and the schemes that make
// no request (about, data, blob) are checked at their response in the top frame. Every other
// scheme, file: included, is decided here, before anything is loaded.
bool decided_later(const WindowEntry& entry, const std::string& uri) {
  const auto scheme = lower_scheme(uri);
  return scheme == "http" || scheme == "https" || scheme == entry.owner->host().page_scheme || scheme == "data" ||
         scheme == "blob" || scheme == "about";
}

void decide_navigation(WindowEntry& entry, WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  const auto& handler = entry.settings.on_navigation;
  if (decided_later(entry, uri) || !handler || handler(uri)) {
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
    return TRUE;
  }
  follow_top_document(entry, uri);
  if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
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
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: decide_navigation(entry, decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: decide_new_window(entry, decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return decide_response(entry, decision);
    default: return FALSE;
  }
}

WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open() reaches only this signal: the new-window rule applies and no popup is made.
  auto& entry = *static_cast<WindowEntry*>(data);
  const std::string uri = request_uri(action);
  if (entry.settings.on_new_window && !uri.empty()) (void)entry.settings.on_new_window(uri, NewWindowFeatures{});
  return nullptr;
}

// Whether a load event belongs to the failure page that follows a failed load.
bool engine_error_page_event(WindowEntry& entry, WebKitLoadEvent event) {
  using Step = WindowEntry::ErrorPage;
  switch (entry.error_page) {
    case Step::Idle: return false;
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
  // Every event passes through the error-page tracker, which follows the engine's load sequence.
  const bool error_page = engine_error_page_event(entry, event);
  const bool report = !error_page && entry.settings.on_page_load;
  if (entry.owner->holds_pages_for(entry.label)) {
    // Another address in the first window may have anyone's frames: the grant cannot wait.
    if (lower_scheme(url) != entry.owner->host().page_scheme) {
      entry.owner->release_held_pages();
    } else if (event == WEBKIT_LOAD_FINISHED) {
      entry.owner->release_held_pages_after_paint(entry);
    }
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: its bridge announces itself again; commands of the old one are gone.
    entry.bridge_ready = false;
    entry.in_flight.clear();
    // The failure page is no page of the window's: a later failure still finds none.
    if (!error_page) entry.committed_uri = url;
    follow_top_document(entry, url);
    // Reported here and not at the provisional start: a load that is refused or fails before its
    // document commits leaves the page that was there, and whatever it had set up, in place.
    if (report) entry.settings.on_page_load(entry.label, url, PageLoadEvent::Started);
    // The engine asks about neither the action nor the response of a top-frame about:srcdoc (the
    // action cannot be refused: inline frames load that address too), so the window's rule turns
    // it back here, as the user's Back would.
    if (lower_scheme(url) == "about" && entry.settings.on_navigation && !entry.settings.on_navigation(url)) {
      if (webkit_web_view_can_go_back(view)) {
        webkit_web_view_go_back(view);
      } else {
        webkit_web_view_load_uri(view, page_url(entry.settings.page, entry.owner->host()).c_str());
      }
    }
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (report) entry.settings.on_page_load(entry.label, url, PageLoadEvent::Finished);
  }
}

// A top-frame load that fails never leaves the window on the engine's error page: a refused
// navigation and a failed one both leave the page that was there; a window that had none yet gets
// its own page. When the window's own page fails while the window shows no page of its own, the
// program hears of a failed load and the window shows the reason with a link that tries again.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (entry.owner->holds_pages_for(entry.label)) entry.owner->release_held_pages();
  const std::string uri = failing_uri ? failing_uri : "";
  const std::string refused = entry.owner->refused_navigation_url();
  const std::string own = page_url(entry.settings.page, entry.owner->host());
  const FailedLoad load{
      .url = uri,
      .refused_prefix = refused,
      .interrupted =
          g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
          g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE),
      .shown_url = entry.committed_uri,
      .own_url = own,
  };
  const auto step = after_failed_load(load);
  if (step == FailedLoadStep::Ignore) return TRUE;
  // The address is the page's choice and the engine's text may quote it: both shortened.
  log_warning(log_target::lib, ovix::format("window {} could not load {}: {}", entry.label, echo_outside_text(uri),
                                            echo_outside_text(error ? error->message : "?")));
  if (step == FailedLoadStep::ShowFailurePage) {
    // The window is left without its page: the program hears so, and the failure page that now
    // follows (loaded as the engine loads its own) is not reported as a page of the window.
    entry.error_page = WindowEntry::ErrorPage::AfterFailure;
    if (entry.settings.on_page_load) entry.settings.on_page_load(entry.label, uri, PageLoadEvent::Failed);
    const std::string page = load_failure_page(uri, error ? error->message : "");
    webkit_web_view_load_alternate_html(view, page.c_str(), uri.c_str(), nullptr);
  } else if (step == FailedLoadStep::LoadOwnPage) {
    webkit_web_view_load_uri(view, own.c_str());
  }
  return TRUE;
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it used too much memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended";
  }
  return "unknown reason";
}

// The web process ended (a crash, a bad redirect, memory): the window's page is loaded again, so
// the program comes back by itself. Loaded from the main loop, once the engine is done telling.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  log_warning(log_target::lib, ovix::format("the page of window {} ended ({}); loading it again", entry.label,
                                            termination_reason(reason)));
  entry.bridge_ready = false;
  entry.in_flight.clear();
  entry.committed_uri.clear();
  std::weak_ptr<bool> alive = entry.alive;
  WindowEntry* target = &entry;
  (void)entry.owner->gtk_loop().post([alive, target] {
    if (auto live = alive.lock(); !live || !*live) return;
    const std::string own = page_url(page_after_process_end(target->settings.page), target->owner->host());
    webkit_web_view_load_uri(target->view, own.c_str());
    accept_local_addresses_from_process(target->view);
    target->owner->release_held_pages();
  });
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (entry.settings.on_title_changed) entry.settings.on_title_changed(entry.label, title ? title : "");
}

// The kinds one engine permission request needs of the program.
std::vector<PermissionKind> permission_kinds(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return media_permission_kinds(webkit_user_media_permission_is_for_audio_device(media),
                                  webkit_user_media_permission_is_for_video_device(media));
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Geolocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  return {};
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  const bool allow = permission_granted(entry.settings.on_permission, PageCaller{entry.label, current_origin(entry)},
                                        permission_kinds(request));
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
  if (entry && entry->settings.on_download_requested &&
      !entry->settings.on_download_requested(watch->label, requested)) {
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

void follow_top_document(WindowEntry& entry, const std::string& url) {
  bool allowed = entry.settings.clipboard_access;
  if (allowed && entry.settings.on_permission) {
    const PageCaller caller{entry.label, engine_origin(url.c_str())};
    allowed = entry.settings.on_permission(caller, PermissionKind::ClipboardRead) == PermissionDecision::Allow;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(entry.view);
  if (static_cast<bool>(webkit_settings_get_javascript_can_access_clipboard(settings)) != allowed) {
    webkit_settings_set_javascript_can_access_clipboard(settings, allowed);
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
  g_signal_connect_data(
      download, "finished", G_CALLBACK(on_download_finished), watch,
      [](gpointer d, GClosure*) { delete static_cast<DownloadWatch*>(d); }, G_CONNECT_DEFAULT);
}

void connect_webview_signals(WindowEntry& entry) {
  g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
  g_signal_connect(entry.view, "create", G_CALLBACK(on_create), &entry);
  g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_load_changed), &entry);
  g_signal_connect(entry.view, "notify::title", G_CALLBACK(on_title_changed), &entry);
  g_signal_connect(entry.view, "permission-request", G_CALLBACK(on_permission_request), &entry);
  g_signal_connect(entry.view, "load-failed", G_CALLBACK(on_load_failed), &entry);
  g_signal_connect(entry.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &entry);
}

}  // namespace ovix::platform::gtk
