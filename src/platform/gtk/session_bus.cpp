#include "platform/gtk/session_bus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The names keep_off_a_missing_bus set; written once at start, before any other thread runs.
std::vector<std::string>& names_set_here() {
  static std::vector<std::string> names;
  return names;
}

bool set_here(std::string_view name) { return std::ranges::find(names_set_here(), name) != names_set_here().end(); }

// An address the program gave itself is none of the session's.
bool address_given_by_session() {
  return *environment("DBUS_SESSION_BUS_ADDRESS") != '\0' && !set_here("DBUS_SESSION_BUS_ADDRESS");
}

bool runtime_bus_is_socket() {
  const std::string_view runtime = environment("XDG_RUNTIME_DIR");
  if (runtime.empty()) return false;
  std::error_code ec;
  return fs::is_socket(fs::path(runtime) / "bus", ec);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> environment_without_a_bus(const SessionBusEnvironment& session) {
  if (!session.bus_address.empty() || session.runtime_bus_is_socket) return {};
  // The libraries look for the runtime folder's socket by themselves as well: nothing new is trusted.
  // A connection to /dev/null is refused, and nobody but the system can put a socket there.
  const std::string path = session.runtime_folder.empty() ? "/dev/null"
                                                          : (fs::path(session.runtime_folder) / "bus").string();
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::vector<std::pair<std::string, std::string>> set = {
      {"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=") + escaped}};
  g_free(escaped);
  // With no bus to reach, the accessibility bridge would only try and give up at start, losing a
  // little memory as it does.
  if (session.accessibility_bus.empty() && session.accessibility_bridge.empty()) set.emplace_back("NO_AT_BRIDGE", "1");
  return set;
}

void keep_off_a_missing_bus() {
  const SessionBusEnvironment session{environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"),
                                      runtime_bus_is_socket(), environment("AT_SPI_BUS_ADDRESS"),
                                      environment("NO_AT_BRIDGE")};
  for (const auto& [name, value] : environment_without_a_bus(session)) {
    if (::setenv(name.c_str(), value.c_str(), 1) == 0) names_set_here().push_back(name);
  }
}

gchar** session_environment() {
  gchar** variables = g_get_environ();
  for (const auto& name : names_set_here()) variables = g_environ_unsetenv(variables, name.c_str());
  return variables;
}

void keep_session_environment(GAppLaunchContext* context) {
  for (const auto& name : names_set_here()) g_app_launch_context_unsetenv(context, name.c_str());
}

bool has_session_bus() { return address_given_by_session() || runtime_bus_is_socket(); }

// Only a session that has a bus is asked: elsewhere the address is our own and leads nowhere.
GDBusConnection* session_bus() {
  if (!has_session_bus()) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace ovix::platform::gtk
