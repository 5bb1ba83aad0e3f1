/*
 * Answers the callbacks of the main and secondary webviews. Downloads are allowed and their
 * completion is broadcast as JSON. Page titles become window titles. Page loads and window
 * destruction lift the shortcut pause held by that page. Browser permission requests must pass an
 * origin check for the window and then a short allow list.
 */
#include "app/webview_handlers.h"

#include <filesystem>

#include "app/windows.h"
#include "base/json.h"
#include "base/text.h"
#include "config/url_rules.h"
#include "shortcut/registration.h"

namespace ovix::app {

namespace {

// Only ASCII letters fold to lower case; every other byte, including UTF-8 sequences, must match
// exactly. Strings of different lengths fail at once, so "OVIX" equals "ovix" but "ovix " does
// not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The service in "main" or a secondary window, or the built-in start page in "main".
bool is_expected_page(const platform::PageCaller& caller) {
  // The label and origin must match as a pair. A service origin in a window that is not an app
  // window fails, and so does the local page in any window other than "main".
  return (core::is_app_window_label(caller.window_label) && config::is_service_origin(caller.origin)) ||
         (caller.window_label == "main" && config::is_local_page_origin(caller.origin));
}

// The path as text; bytes that are not UTF-8 come out as U+FFFD through the JSON writer.
std::string path_text(const std::filesystem::path& path) { return path.string(); }

}  // namespace

std::string download_finished_payload_to_json(const DownloadFinishedPayload& payload) {
  // The JSON is built by hand: both strings are quoted and success is a bare literal, for example
  // {"path":"/d/a.txt","fileName":"a.txt","success":true}.
  return "{\"path\":" + json::quote(payload.path) + ",\"fileName\":" + json::quote(payload.file_name) +
         ",\"success\":" + (payload.success ? "true" : "false") + "}";
}

bool on_webview_download_requested(const core::App&, const std::string&, platform::DownloadRequested&) { return true; }

void on_webview_download_finished(const core::App& app, const std::string&,
                                  const platform::DownloadFinished& download) {
  // A finished download with no path is never announced.
  if (!download.path) return;
  const auto& path = *download.path;
  const auto last = path.filename();
  // A path with no final name (such as "/tmp/"), or one that ends in "." or "..", gets the file
  // name "file", while the full path is still sent.
  const bool named = !last.empty() && last != "." && last != "..";
  DownloadFinishedPayload payload{path_text(path), named ? path_text(last) : std::string("file"), download.success};
  (void)app.platform().events().emit_to_all("desktop:download-finished", download_finished_payload_to_json(payload));
}

std::string window_title_for_page_title(const std::string& page_title) {
  const std::string_view trimmed = trim_white_space(page_title);
  // For example, "  OviX \n" trims to "OviX", which matches and gives "Ovix", while "Ovix Chat" is
  // kept as it stands.
  if (trimmed.empty() || equals_ignoring_ascii_case(trimmed, "ovix")) return "Ovix";
  return std::string(trimmed);
}

void on_main_title_changed(const core::App& app, const std::string& label, const std::string& title) {
  (void)app.platform().windows().request(label, platform::request::SetTitle{window_title_for_page_title(title)});
}

void on_main_page_load(const core::App& app, const std::string& label, const std::string&,
                       platform::PageLoadEvent event) {
  // Only the Started event lifts the pause; the other load events do nothing here.
  if (event == platform::PageLoadEvent::Started) shortcut::lift_shortcut_pause(app, label);
}

void on_app_window_gone(const core::App& app, const std::string& label) {
  // During shutdown a destroyed window leaves the pause untouched.
  if (!app.shutting_down()) shortcut::lift_shortcut_pause(app, label);
}

platform::PermissionDecision main_kind_filter(const platform::PageCaller& caller, platform::PermissionKind kind) {
  using K = platform::PermissionKind;
  // The page check comes first, so even an allowed kind is denied to an unexpected page. Any kind
  // not listed below is denied.
  if (!is_expected_page(caller)) return platform::PermissionDecision::Deny;
  switch (kind) {
    case K::Microphone:
    case K::Notifications:
    case K::ClipboardRead:
    case K::MultipleAutomaticDownloads:
    case K::Autoplay: return platform::PermissionDecision::Allow;
    default: return platform::PermissionDecision::Deny;
  }
}

}  // namespace ovix::app
