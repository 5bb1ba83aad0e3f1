// The desktop's light/dark answers as the GTK backend reads them: the taskbar's, which picks the
// tray's glyph, and the windows'. The desktop is made of stand-ins on a private bus (Xfce's panel
// and its settings store, the settings portal), GNOME's key in a settings store in memory, and
// the toolkit's theme on a private X display.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "harness.h"
#include "platform/gtk/system_settings.h"
#include "status_notifier_host.h"
#include "support/private_display.h"

#include <gtk/gtk.h>

namespace ovix::e2e {
namespace {

namespace fs = std::filesystem;
using platform::ThemeScope;
using platform::gtk::XdgSystem;

constexpr const char* kLightTheme = "Adwaita";
constexpr const char* kDarkTheme = "Adwaita-dark";

// Once per test process: everything the backend reads lives here, nothing of the machine's.
struct Desktop {
  fs::path home;
  fs::path store_started;  // written when the bus starts the settings store
  PrivateBus bus;

  Desktop() {
    home = ovix::testing::use_temporary_home("ovix-desktop-theme");
    if (home.empty()) throw std::runtime_error("no temporary home");
    // The settings store can be started by the bus, as on a desktop where Xfce is installed: the
    // record says whether anyone did.
    store_started = home / "store-started";
    const auto services = home / "services";
    fs::create_directories(services);
    const auto start = services / "start-store.sh";
    std::ofstream(start) << "#!/bin/sh\necho started >> '" << store_started.string() << "'\n";
    fs::permissions(start, fs::perms::owner_all);
    std::ofstream(services / "org.xfce.Xfconf.service")
        << "[D-BUS Service]\nName=org.xfce.Xfconf\nExec=" << start.string() << "\n";
    bus = start_private_bus(home, services);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    const auto display = ovix::testing::start_private_xvfb();
    if (!display.empty()) throw std::runtime_error(display);
    const auto no_data = home / "share";
    fs::create_directories(no_data);
    setenv("XDG_DATA_DIRS", no_data.c_str(), 1);
    setenv("GSETTINGS_SCHEMA_DIR", OVIX_E2E_SCHEMAS, 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display for the toolkit");
    // The bus ends before this process does: the process must not end with it.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) throw std::runtime_error("no session bus");
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
  }
  ~Desktop() { bus.daemon.stop(); }
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

void set_gtk_theme(const char* name) { g_object_set(gtk_settings_get_default(), "gtk-theme-name", name, nullptr); }

// GNOME's colour-scheme key; null: never set.
void set_gnome_scheme(const char* scheme) {
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  if (scheme) {
    g_settings_set_string(settings, "color-scheme", scheme);
  } else {
    g_settings_reset(settings, "color-scheme");
  }
  g_object_unref(settings);
}

// Waits until no one owns `name` on the bus: a stand-in that went away is gone for every reader.
::testing::AssertionResult name_is_free(const char* name) {
  BusClient client(desktop().bus.address);
  const bool freed = eventually([&] {
    auto reply = client.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             g_variant_new("(s)", name));
    gboolean owned = TRUE;
    if (reply.value) g_variant_get(reply.value, "(b)", &owned);
    return reply.value && !owned;
  });
  if (freed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " is still owned";
}

// What Xfce's side of the desktop is.
enum class Xfce {
  NoPanel,               // nothing of Xfce
  NoPanelStoreSaysDark,  // a store that holds dark mode on, but no panel runs
  DarkModeNeverSet,
  DarkModeOn,
  DarkModeOff,
  DarkModeAWrongType,  // a number where the panel keeps a boolean
  StoreNeverAnswers,
  PanelWithoutStore,  // the panel runs, the store does not
};

// Xfce's stand-ins for one row of the table; they go, and their names are free again, at the end.
struct XfceDesktop {
  std::unique_ptr<StandInXfcePanel> panel;
  std::unique_ptr<StandInXfconf> store;

  explicit XfceDesktop(Xfce kind) {
    const auto& address = desktop().bus.address;
    if (kind != Xfce::NoPanel && kind != Xfce::NoPanelStoreSaysDark) {
      panel = std::make_unique<StandInXfcePanel>(address);
    }
    switch (kind) {
      case Xfce::NoPanel:
      case Xfce::PanelWithoutStore: break;
      case Xfce::NoPanelStoreSaysDark:
      case Xfce::DarkModeOn: store = std::make_unique<StandInXfconf>(address, g_variant_new_boolean(TRUE)); break;
      case Xfce::DarkModeNeverSet: store = std::make_unique<StandInXfconf>(address, nullptr); break;
      case Xfce::DarkModeOff: store = std::make_unique<StandInXfconf>(address, g_variant_new_boolean(FALSE)); break;
      case Xfce::DarkModeAWrongType: store = std::make_unique<StandInXfconf>(address, g_variant_new_int32(1)); break;
      case Xfce::StoreNeverAnswers:
        store = std::make_unique<StandInXfconf>(address, g_variant_new_boolean(TRUE), /*answers=*/false);
        break;
    }
  }
  ::testing::AssertionResult ready() {
    if (panel && !panel->owns_name()) return ::testing::AssertionFailure() << "the panel never owned its name";
    if (store && !store->owns_name()) return ::testing::AssertionFailure() << "the store never owned its name";
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult gone() {
    panel.reset();
    store.reset();
    if (auto freed = name_is_free("org.xfce.Panel"); !freed) return freed;
    return name_is_free("org.xfce.Xfconf");
  }
};

// The colour scheme the desktop states, if any: the portal's, else GNOME's key.
struct Scheme {
  const char* what;
  std::optional<unsigned> portal;  // none: no portal runs
  const char* gnome;               // null: the key was never set
};

// What the desktop answers: light and dark, unreadable, or whatever the GTK theme is.
enum class Is { Light, Dark, Unreadable, TheTheme };

std::optional<bool> expected(Is is, bool light_theme) {
  switch (is) {
    case Is::Light: return true;
    case Is::Dark: return false;
    case Is::Unreadable: return std::nullopt;
    case Is::TheTheme: return light_theme;
  }
  return std::nullopt;
}

std::string shown(std::optional<bool> light) { return light ? (*light ? "light" : "dark") : "unreadable"; }

constexpr std::array<Scheme, 6> kSchemes = {{
    {"no colour scheme", std::nullopt, nullptr},
    {"the portal's 0", 0, nullptr},
    {"the portal's 1", 1, nullptr},
    {"the portal's 2", 2, nullptr},
    {"the portal's 0 and GNOME's prefer-dark", 0, "prefer-dark"},
    {"GNOME's prefer-light, no portal", std::nullopt, "prefer-light"},
}};

// Only a light taskbar gets the near-black glyph: dark and unreadable both get the white one.
TEST(DesktopTheme, TheTaskbarFollowsXfcesPanelElseAStatedColourSchemeAndTheWindowsAsBefore) {
  using enum Is;
  constexpr std::array<Is, 6> kFromTheColourScheme = {Unreadable, Unreadable, Dark, Light, Dark, Light};
  constexpr std::array<Is, 6> kFromTheTheme = {TheTheme, TheTheme, TheTheme, TheTheme, TheTheme, TheTheme};
  struct Row {
    const char* what;
    Xfce xfce;
    std::array<Is, 6> taskbar;  // by colour scheme, in the order of kSchemes
  };
  const Row rows[] = {
      {"no Xfce panel", Xfce::NoPanel, kFromTheColourScheme},
      {"no Xfce panel, a store that says dark", Xfce::NoPanelStoreSaysDark, kFromTheColourScheme},
      {"dark mode never set", Xfce::DarkModeNeverSet, kFromTheTheme},
      {"dark mode on", Xfce::DarkModeOn, {Dark, Dark, Dark, Dark, Dark, Dark}},
      {"dark mode off", Xfce::DarkModeOff, kFromTheTheme},
      {"dark mode a number", Xfce::DarkModeAWrongType, kFromTheColourScheme},
      {"a store that never answers", Xfce::StoreNeverAnswers, kFromTheColourScheme},
      {"a panel without its store", Xfce::PanelWithoutStore, kFromTheColourScheme},
  };
  // The windows follow the colour scheme, else the GTK theme, whatever the panel says.
  constexpr std::array<Is, 6> kWindows = {TheTheme, TheTheme, Dark, Light, Dark, Light};

  const auto& address = desktop().bus.address;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    XfceDesktop xfce(row.xfce);
    ASSERT_TRUE(xfce.ready());
    for (std::size_t s = 0; s < kSchemes.size(); ++s) {
      const auto& scheme = kSchemes[s];
      SCOPED_TRACE(scheme.what);
      std::unique_ptr<StandInPortal> portal;
      if (scheme.portal) {
        portal = std::make_unique<StandInPortal>(address, *scheme.portal);
        ASSERT_TRUE(portal->owns_name());
      }
      set_gnome_scheme(scheme.gnome);
      for (const bool light_theme : {true, false}) {
        SCOPED_TRACE(light_theme ? kLightTheme : kDarkTheme);
        set_gtk_theme(light_theme ? kLightTheme : kDarkTheme);
        XdgSystem system;
        EXPECT_EQ(shown(system.uses_light_theme(ThemeScope::System)), shown(expected(row.taskbar[s], light_theme)));
        EXPECT_EQ(shown(system.uses_light_theme(ThemeScope::Apps)), shown(expected(kWindows[s], light_theme)));
      }
      portal.reset();
      ASSERT_TRUE(name_is_free("org.freedesktop.portal.Desktop"));
    }
    ASSERT_TRUE(xfce.gone());
  }
  set_gnome_scheme(nullptr);
  set_gtk_theme(kLightTheme);
  // The store was asked only where it ran: no one had the bus start it.
  EXPECT_FALSE(fs::exists(desktop().store_started));
}

// The settings answer changes only when one of them does: the watch speaks for those and no
// other. A fence, a signal of the same stand-in sent after the others, tells when every signal
// before it has been taken.
class DesktopThemeWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)desktop();
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    bus_ = bus;
    fence_id_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.example.Fence", "Passed", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
          ++*static_cast<int*>(data);
        },
        &fences_, nullptr);
  }
  void TearDown() override {
    if (fence_id_) g_dbus_connection_signal_unsubscribe(bus_, fence_id_);
    if (bus_) g_object_unref(bus_);
  }

  // Runs this thread's main context until `done` holds; false when it never did.
  static bool pump_until(const std::function<bool()>& done) {
    return eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return done();
    });
  }
  // Every signal `stand_in` sent before now has reached the watch.
  ::testing::AssertionResult fence(BusThread& stand_in) {
    const int passed = fences_ + 1;
    stand_in.emit("/", "org.example.Fence", "Passed", nullptr);
    if (pump_until([&] { return fences_ >= passed; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the fence never came";
  }

  GDBusConnection* bus_ = nullptr;
  guint fence_id_ = 0;
  int fences_ = 0;
};

TEST_F(DesktopThemeWatch, TellsOfTheColourSchemeThePanelsSettingAndTheThemeAndOfNoOtherSetting) {
  const auto& address = desktop().bus.address;
  StandInPortal portal(address, 0);
  StandInXfconf store(address, g_variant_new_boolean(FALSE));
  ASSERT_TRUE(portal.owns_name());
  ASSERT_TRUE(store.owns_name());

  XdgSystem system;
  int changes = 0;
  system.watch([&] { ++changes; });
  // Whether Xfce's panel runs is known first.
  ASSERT_TRUE(pump_until([&] { return changes == 1; }));

  struct Case {
    const char* what;
    std::function<void()> act;
    BusThread* sender;  // for the fence; none: the act is done when it returns
    int changes;        // how many the act gives
  };
  const Case cases[] = {
      {"another portal setting",
       [&] { portal.announce("org.freedesktop.appearance", "accent-color", g_variant_new("(ddd)", 1.0, 0.0, 0.0)); },
       &portal, 0},
      {"a colour scheme of another namespace",
       [&] { portal.announce("org.gnome.desktop.interface", "color-scheme", g_variant_new_string("prefer-dark")); },
       &portal, 0},
      {"the portal's colour scheme", [&] { portal.set_scheme(1); }, &portal, 1},
      {"another panel property", [&] { store.set("xfce4-panel", "/panels/panel-1/size", g_variant_new_uint32(30)); },
       &store, 0},
      {"dark mode of another channel",
       [&] { store.set("xfce4-desktop", StandInXfconf::kDarkMode, g_variant_new_boolean(TRUE)); }, &store, 0},
      {"the panel's dark mode", [&] { store.set_dark_mode(g_variant_new_boolean(TRUE)); }, &store, 1},
      {"the panel's dark mode removed", [&] { store.set_dark_mode(nullptr); }, &store, 1},
      {"the GTK theme", [] { set_gtk_theme(kDarkTheme); }, nullptr, 1},
      {"the GTK theme back", [] { set_gtk_theme(kLightTheme); }, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = changes;
    c.act();
    if (c.sender) {
      ASSERT_TRUE(fence(*c.sender));
    }
    EXPECT_EQ(changes - before, c.changes);
  }

  // Xfce's panel starts, and ends: its setting begins, then ends, to speak for the taskbar.
  auto panel = std::make_unique<StandInXfcePanel>(address);
  int before = changes;
  ASSERT_TRUE(pump_until([&] { return changes == before + 1; }));
  panel.reset();
  before = changes;
  ASSERT_TRUE(pump_until([&] { return changes == before + 1; }));

  system.unwatch();
  before = changes;
  store.set_dark_mode(g_variant_new_boolean(FALSE));
  portal.set_scheme(2);
  ASSERT_TRUE(fence(store));
  ASSERT_TRUE(fence(portal));
  EXPECT_EQ(changes, before);
}

}  // namespace
}  // namespace ovix::e2e
