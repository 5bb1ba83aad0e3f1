#include "platform/gtk/session_bus.h"

#include <cstdlib>
#include <filesystem>

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return fs::is_socket(fs::path(runtime) / "bus", ec);
}

// Only a session that already has a bus is asked: looking one up otherwise could start a bus
// daemon of its own (X11 autolaunch).
GDBusConnection* session_bus() {
  if (!has_session_bus()) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace ovix::platform::gtk
