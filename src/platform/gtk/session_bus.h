#pragma once
// The desktop session's message bus, asked only where the session already has one.
#include <gio/gio.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovix::platform::gtk {

// What the session's environment says of its bus and of the accessibility bus.
struct SessionBusEnvironment {
  std::string_view bus_address;           // DBUS_SESSION_BUS_ADDRESS
  std::string_view runtime_folder;        // XDG_RUNTIME_DIR
  bool runtime_bus_is_socket = false;     // the runtime folder's "bus" is a socket
  std::string_view accessibility_bus;     // AT_SPI_BUS_ADDRESS
  std::string_view accessibility_bridge;  // NO_AT_BRIDGE
};

// The variables this process sets, name and value, where the session has no bus; none where it
// has one (an address is given, or the runtime folder's bus socket is there). The bus address
// names the runtime folder's bus socket, where the session's own bus would be, so a bus started
// there later is still found; without a runtime folder it names a path that is never a socket.
// The accessibility bridge is switched off too, having no bus to reach, unless the session
// named an accessibility bus of its own or set the switch itself.
std::vector<std::pair<std::string, std::string>> environment_without_a_bus(const SessionBusEnvironment& session);

// Where the session has no bus, the libraries in the process (the settings store, the
// accessibility bridge, the toolkit's portals, the web engine) would start one of their own on the
// X display, with accessibility helpers beside it, all outliving the program. Giving the process a
// bus address that is not the default keeps them and every process the program starts from doing
// so: they find no bus and go on without one. Called once, first thing at start, before any
// library has read the environment; a session that has a bus is left as it is.
void keep_off_a_missing_bus();

// The environment as the session gave it, for a process the program starts: the variables
// keep_off_a_missing_bus set are this process's own affair, and the desktop's opener and what it
// starts find the session as it is. Freed with g_strfreev.
gchar** session_environment();

// The same for what a launch context starts.
void keep_session_environment(GAppLaunchContext* context);

// Whether the session has a bus to talk to: it gave its address, or the runtime folder holds
// the usual bus socket.
bool has_session_bus();

// A new reference to the session bus, or null where the session has none: it is unreffed by the caller.
GDBusConnection* session_bus();

}  // namespace ovix::platform::gtk
