#pragma once
// The engine's one web context: storage below the data folder, the built-in pages' scheme served
// through the host's asset server, and downloads handed to the window that started them.
#include <webkit2/webkit2.h>

namespace ovix::platform::gtk {

class GtkWindows;

// A new context for the windows of `windows` (its host must be configured).
WebKitWebContext* make_web_context(GtkWindows& windows);

// Lets the engine accept local (file:) addresses in what the web process now showing `view` tells
// it. A frame of any origin that is redirected to a local file has its load cancelled by the web
// process itself, which then reports the failed load with the file: address; the engine takes
// such an address from a process it never let load local files as a forged message and ends the
// process, with every window's page. Call it once the view has a running web process, after each
// load that may start one (a new view, a view whose process ended).
void accept_local_addresses_from_process(WebKitWebView* view);

}  // namespace ovix::platform::gtk
