// What the program sets in its environment where the session has no bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/session_bus.h"

namespace ovix::platform::gtk {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

TEST(EnvironmentWithoutABus, OnlyASessionWithoutABusGetsAnAddressWhereItsOwnWouldBe) {
  struct Case {
    SessionBusEnvironment session;
    Variables expected;
  };
  const Case cases[] = {
      {{.bus_address = "unix:path=/run/user/1000/bus", .runtime_folder = "/run/user/1000"}, {}},
      {{.bus_address = "unix:path=/run/user/1000/bus"}, {}},
      {{.runtime_folder = "/run/user/1000", .runtime_bus_is_socket = true}, {}},
      {{.runtime_folder = "/run/user/1000"},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}, {"NO_AT_BRIDGE", "1"}}},
      {{}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null"}, {"NO_AT_BRIDGE", "1"}}},
      // Characters that separate the parts of an address are escaped.
      {{.runtime_folder = "/tmp/run dir,a=b;c"},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/run%20dir%2Ca%3Db%3Bc/bus"}, {"NO_AT_BRIDGE", "1"}}},
      // An accessibility bus the session named, or the bridge switch it set, is left to the bridge.
      {{.runtime_folder = "/run/user/1000", .accessibility_bus = "unix:path=/run/user/1000/at-spi/bus"},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}},
      {{.runtime_folder = "/run/user/1000", .accessibility_bridge = "0"},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}}},
  };
  for (const auto& c : cases) {
    const auto set = environment_without_a_bus(c.session);
    EXPECT_EQ(set, c.expected) << c.session.bus_address << " | " << c.session.runtime_folder;
    for (const auto& [name, value] : set) {
      if (name == "DBUS_SESSION_BUS_ADDRESS") {
        EXPECT_TRUE(g_dbus_is_supported_address(value.c_str(), nullptr)) << value;
      }
    }
  }
}

}  // namespace
}  // namespace ovix::platform::gtk
