#pragma once
// The engine's one web context: storage below the data folder, the built-in pages' scheme served
// through the host's asset server, and downloads handed to the window that started them.
#include <webkit2/webkit2.h>

namespace ovix::platform::gtk {

class GtkWindows;

// A new context for the windows of `windows` (its host must be configured).
WebKitWebContext* make_web_context(GtkWindows& windows);

}  // namespace ovix::platform::gtk
