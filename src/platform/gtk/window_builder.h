#pragma once
// Building one window and its webview from a `WindowSpec`, step by step.
#include <string>

#include "platform/gtk/window_entry.h"

namespace ovix::platform::gtk {

struct WindowHost;

// The page's scripts (the init script and page API in the page world, the bridge in its own world,
// all top frame only) in a new content manager.
WebKitUserContentManager* make_content_manager(const WindowSpec& settings);
// A webview in `context`, or sharing the web process of `related` when there is one.
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitWebView* related, WebKitUserContentManager* ucm);
// The toplevel with the WindowSpec's title, decorations, hints, size and position; nothing shown yet.
GtkWidget* make_toplevel(const WindowSpec& settings);
// Puts a remembered size and position back; true when the window was maximized.
bool restore_geometry(WindowEntry& entry, WindowState& state);
void apply_background(WindowEntry& entry, const Rgba& color);
// Cuts the window to `region` (its bounding shape: outside it, the window is not there at all).
void apply_visible_region(WindowEntry& entry, const VisibleRegion& region);
// Draws `image` under the page from now on (none: no longer), until `drop_backdrop`.
void apply_backdrop(WindowEntry& entry, const RgbaImage* image);
void drop_backdrop(WindowEntry& entry);
// The toplevel's signals: close requests, destruction, focus, geometry, the backdrop's drawing.
void connect_window_signals(WindowEntry& entry);
// The URL a window opens for its page location.
std::string page_url(const PageLocation& page, const WindowHost& host);

}  // namespace ovix::platform::gtk
