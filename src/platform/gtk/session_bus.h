#pragma once
// The desktop session's message bus, asked only where the session already has one.
#include <gio/gio.h>

namespace ovix::platform::gtk {

// Whether the session has a bus to talk to: its address is given, or the runtime folder holds
// the usual bus socket.
bool has_session_bus();

// A new reference to the session bus, or null where the session has none: it is unreffed by the caller.
GDBusConnection* session_bus();

}  // namespace ovix::platform::gtk
