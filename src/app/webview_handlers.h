#pragma once
// What the program answers itself for its webviews: downloads, page titles, the notch page's
// loads and the pages' browser permission requests.
#include <string>

#include "core/app.h"
#include "platform/webview.h"

namespace ovix::app {

// The payload of "desktop:download-finished".
struct DownloadFinishedPayload {
  std::string path;
  std::string file_name;
  bool success = false;
};

// {"path":…,"fileName":…,"success":…} in that order.
std::string download_finished_payload_to_json(const DownloadFinishedPayload& payload);

// A download about to start goes ahead to the webview's own destination.
bool on_webview_download_requested(const core::App& app, const std::string& label,
                                   platform::DownloadRequested& download);
// A finished download with a known path is announced to every window.
void on_webview_download_finished(const core::App& app, const std::string& label,
                                  const platform::DownloadFinished& download);

// The window title for a page title: trimmed, and "Ovix" for an empty title or any casing of "ovix".
std::string window_title_for_page_title(const std::string& page_title);
void on_main_title_changed(const core::App& app, const std::string& label, const std::string& title);

// A new document in the main or a secondary window: a pause of the global shortcuts that the old
// one holds ends with it.
void on_main_page_load(const core::App& app, const std::string& label, const std::string& url,
                       platform::PageLoadEvent event);
// The main or a secondary window is gone, and its page with it: so is a pause that page holds,
// unless the program is ending.
void on_app_window_gone(const core::App& app, const std::string& label);

// The permission answers of the main and secondary windows. A page that is not one the window is
// meant to show (the service, or the built-in start page in "main") is denied.
platform::PermissionDecision main_kind_filter(const platform::PageCaller& caller, platform::PermissionKind kind);

}  // namespace ovix::app
