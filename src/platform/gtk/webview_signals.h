#pragma once
// What a window's webview reports and asks: navigation and new-window policy, page loads, the
// title, browser permission requests and downloads, each handed to the window's own handlers.
#include <webkit2/webkit2.h>

#include <string>

namespace ovix::platform::gtk {

struct WindowEntry;

// Connects the webview's signals to the entry's handlers (disconnected with the entry).
void connect_webview_signals(WindowEntry& entry);

// The top frame is about to show a document from `url`: the page's clipboard access follows
// whether the window's permission answers allow that document's origin the clipboard.
void follow_top_document(WindowEntry& entry, const std::string& url);

// The web context's "download-started": `data` is the GtkWindows that owns the views.
void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer data);

}  // namespace ovix::platform::gtk
