// The tray icon on a plain X display, with and without a tray host beside the program: an XEmbed
// panel on the display, or a StatusNotifierItem watcher and host on a private session bus. Closing
// the main window hides it to the tray only while a host shows the icon; otherwise the close ends
// the program as the tray's Quit does, so no process is left with nothing on screen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "status_notifier_host.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartPageLoaded =
    "location.href.startsWith('ovix-app://localhost/') && document.readyState === 'complete'";

// The test helper tray host on the session's display, from start to stop.
class TrayHost {
 public:
  explicit TrayHost(const Session& session)
      : log_(session.root() / ("tray-host-" + std::to_string(counter_++) + ".log")),
        child_(spawn({OVIX_E2E_TRAY_HOST}, {"DISPLAY=" + session.display()}, log_)) {}
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;
  ~TrayHost() { child_.stop(); }

  bool ready() {
    return eventually([this] { return has_line("ready"); }, 15s);
  }
  bool docked_an_icon() {
    return eventually([this] { return has_line("docked "); });
  }
  bool ever_docked_an_icon() const { return has_line("docked "); }
  // Whether an icon is in the panel now: docked and not given back since.
  bool holds_an_icon() const {
    std::istringstream lines(log());
    std::set<std::string> docked;
    for (std::string word, window; lines >> word;) {
      if (word != "docked" && word != "undocked") continue;
      lines >> window;
      if (word == "docked") docked.insert(window);
      if (word == "undocked") docked.erase(window);
    }
    return !docked.empty();
  }
  // Ends as a panel does: the icons it held go back to the root window.
  void stop() { child_.stop(); }
  std::string log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  bool has_line(const std::string& start) const {
    const auto text = "\n" + log();
    return text.find("\n" + start) != std::string::npos;
  }

  static inline int counter_ = 0;
  std::filesystem::path log_;
  Child child_;
};

// Whether the program says a tray host shows its icon.
bool tray_shown(Session& s) {
  const auto answer = s.request({{"op", "tray_shown"}});
  return answer.value("ok", false) && answer.value("value", false);
}

// Waits until main exists and is (or is not) visible; false when it is gone or never got there.
bool main_visible(Session& s, bool visible) {
  bool exists = true;
  const bool reached = eventually([&] {
    const auto main = s.window("main");
    exists = main.has_value();
    return !exists || main->value("visible", !visible) == visible;
  });
  return reached && exists;
}

// The windows' places the orderly shutdown saved, as the file the program wrote.
Json saved_window_places(const Session& s) {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator(s.root() / "data", ec)) {
    const auto file = dir.path() / ".window-state.json";
    if (std::filesystem::exists(file)) {
      std::ifstream in(file);
      return Json::parse(in, nullptr, false);
    }
  }
  return nullptr;
}

// Closes main while no host shows the icon: the program ends with 0 through the orderly shutdown,
// which saves the main window's place on its way.
void closing_main_quits(Session& s) {
  ASSERT_TRUE(saved_window_places(s).is_null());
  ASSERT_TRUE(s.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  EXPECT_EQ(s.program().wait(60s), 0) << s.program_log();
  const auto places = saved_window_places(s);
  EXPECT_TRUE(places.is_object() && places.contains("main")) << places.dump();
}

// Closes main while a host shows the icon: main is hidden, and the program that brings it back from
// the tray menu is still there.
void closing_main_hides_it(Session& s) {
  ASSERT_TRUE(s.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  ASSERT_TRUE(main_visible(s, false)) << "main was destroyed or stayed visible\n" << s.program_log();
  ASSERT_TRUE(s.request({{"op", "tray"}, {"item", "tray-show"}}).value("ok", false));
  EXPECT_TRUE(main_visible(s, true)) << s.program_log();
  EXPECT_FALSE(s.program().wait(0ms)) << "the program ended\n" << s.program_log();
}

TEST(TrayHostOnTheDisplay, WithAHostFromTheStartClosingMainHidesItToTheTray) {
  std::unique_ptr<TrayHost> host;
  bool host_ready = false;
  Session::Options options;
  options.before_program = [&](Session& s) {
    host = std::make_unique<TrayHost>(s);
    host_ready = host->ready();
  };
  Session s(options);
  ASSERT_TRUE(host_ready) << host->log();
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  ASSERT_TRUE(host->docked_an_icon()) << host->log();
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << "the program never saw its icon embedded\n"
                                                         << s.program_log();
  closing_main_hides_it(s);
}

TEST(TrayHostOnTheDisplay, WithoutAHostClosingMainEndsTheProgramAsTheTraysQuitDoes) {
  Session s(Session::Options{});
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  EXPECT_FALSE(tray_shown(s));
  closing_main_quits(s);
}

// A panel that starts after the program, and one that ends while it runs: the close asks at that
// moment whether the icon is shown.
TEST(TrayHostOnTheDisplay, AHostThatComesAndGoesDecidesEachClose) {
  Session s(Session::Options{});
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  ASSERT_FALSE(tray_shown(s));

  TrayHost host(s);
  ASSERT_TRUE(host.ready()) << host.log();
  ASSERT_TRUE(host.docked_an_icon()) << host.log();
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << "the program never saw its icon embedded\n"
                                                         << s.program_log();
  closing_main_hides_it(s);

  host.stop();
  ASSERT_TRUE(eventually([&] { return !tray_shown(s); })) << "the program still sees its icon\n" << s.program_log();
  closing_main_quits(s);
}

// The StatusNotifierItem road: a watcher and host on the session's bus, as the panels of most
// desktops of today are.

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The program under a private session bus, with a settings portal whose colour scheme is light (2),
// dark (1) or no preference (0), and a watcher there before it starts unless `watcher` is none.
// The GTK theme is the light one. `also` sets up more of the desktop before the program starts.
struct BusDesktop {
  std::unique_ptr<StandInPortal> portal;
  std::unique_ptr<StandInWatcher> watcher;
  std::unique_ptr<TrayHost> panel;  // an XEmbed panel on the display as well
  std::unique_ptr<StandInXfconf> xfconf;
  std::unique_ptr<StandInXfcePanel> xfce_panel;
  std::unique_ptr<Session> session;

  BusDesktop(std::optional<StandInWatcher::Options> watcher_options, unsigned scheme = 2, bool xembed_panel = false,
             const std::function<void(BusDesktop&, Session&)>& also = {}) {
    Session::Options options;
    options.with_session_bus = true;
    // The test's bus has no accessibility bus: the toolkit's bridge would only fail at start.
    options.program_env = {"NO_AT_BRIDGE=1"};
    options.before_program = [&](Session& s) {
      std::filesystem::create_directories(s.root() / "config" / "gtk-3.0");
      std::ofstream(s.root() / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-theme-name=Adwaita\n";
      portal = std::make_unique<StandInPortal>(s.bus_address(), scheme);
      if (watcher_options) watcher = std::make_unique<StandInWatcher>(s.bus_address(), *watcher_options);
      if (xembed_panel) panel = std::make_unique<TrayHost>(s);
      if (also) also(*this, s);
    };
    session = std::make_unique<Session>(options);
  }
  Session& s() { return *session; }
  // Xfce's panel comes, its settings store there first with the panel's dark mode `dark_mode`.
  ::testing::AssertionResult start_xfce_panel(Session& on, GVariant* dark_mode) {
    xfconf = std::make_unique<StandInXfconf>(on.bus_address(), dark_mode);
    if (!xfconf->owns_name()) return ::testing::AssertionFailure() << "the settings store never owned its name";
    xfce_panel = std::make_unique<StandInXfcePanel>(on.bus_address());
    if (!xfce_panel->owns_name()) return ::testing::AssertionFailure() << "the Xfce panel never owned its name";
    return ::testing::AssertionSuccess();
  }
  // Waits for the start page and for the stand-ins that were there first.
  ::testing::AssertionResult started() {
    if (!portal->owns_name()) return ::testing::AssertionFailure() << "the portal stand-in never owned its name";
    if (watcher && !watcher->owns_name()) return ::testing::AssertionFailure() << "the watcher never owned its name";
    if (xfconf && !xfconf->owns_name()) return ::testing::AssertionFailure() << "the store never owned its name";
    if (xfce_panel && !xfce_panel->owns_name()) return ::testing::AssertionFailure() << "no Xfce panel";
    if (panel && !panel->ready()) return ::testing::AssertionFailure() << panel->log();
    if (!s().wait_for("main", kStartPageLoaded)) return ::testing::AssertionFailure() << "the start page did not load";
    return ::testing::AssertionSuccess();
  }
  // The item's bus name, as it registered with the present watcher.
  std::string item() {
    if (!watcher->wait_for_registrations(1)) return {};
    return watcher->registrations().back();
  }
};

// Each icon's size, and the colours of the opaque pixels and whether any is transparent, of the
// largest icon of an IconPixmap value.
struct PixmapSummary {
  std::vector<std::pair<int, int>> sizes;
  std::set<std::array<int, 3>> largest_opaque_colours;
  bool largest_has_transparent = false;
};

PixmapSummary summarize(GVariant* pixmaps) {
  PixmapSummary summary;
  GVariant* largest = nullptr;
  int largest_width = 0;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    GVariant* icon = g_variant_get_child_value(pixmaps, i);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get(icon, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(width) * static_cast<gsize>(height) * 4);
    summary.sizes.emplace_back(width, height);
    if (width > largest_width) {
      if (largest) g_variant_unref(largest);
      largest = g_variant_ref(bytes);
      largest_width = width;
    }
    g_variant_unref(bytes);
    g_variant_unref(icon);
  }
  if (!largest) return summary;
  gsize length = 0;
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(largest, &length, 1));
  for (gsize p = 0; p + 3 < length; p += 4) {
    if (argb[p] == 255) summary.largest_opaque_colours.insert({argb[p + 1], argb[p + 2], argb[p + 3]});
    if (argb[p] == 0) summary.largest_has_transparent = true;
  }
  g_variant_unref(largest);
  return summary;
}

std::string printed(GVariant* value) {
  if (!value) return "(none)";
  gchar* text = g_variant_print(value, TRUE);
  std::string result = text;
  g_free(text);
  return result;
}

BusReply call_item(BusClient& host, const std::string& item, const std::string& method, GVariant* arguments) {
  return host.call(item, kItemPath, kItemInterface, method, arguments);
}

TEST(StatusNotifierHost, TheItemRegistersAndReadsAsTheTrayAndATaskbarThemeChangeGivesTheOtherGlyph) {
  BusDesktop desktop(StandInWatcher::Options{}, /*light taskbar*/ 2);
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  const auto item = desktop.item();
  ASSERT_FALSE(item.empty()) << s.program_log();
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-" + std::to_string(s.program().pid) + "-")) << item;
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();

  BusClient host(s.bus_address());
  const std::pair<const char*, const char*> properties[] = {
      {"Category", "'ApplicationStatus'"},
      {"Id", "'ovix-tray'"},
      {"Title", "'Ovix'"},
      {"Status", "'Active'"},
      {"ItemIsMenu", "false"},
  };
  for (const auto& [name, value] : properties) {
    EXPECT_EQ(printed(host.property(item, name).value), value) << name;
  }
  const auto tooltip = host.property(item, "ToolTip");
  ASSERT_TRUE(tooltip.value && g_variant_is_of_type(tooltip.value, G_VARIANT_TYPE("(sa(iiay)ss)")))
      << printed(tooltip.value);
  const gchar* title = nullptr;
  g_variant_get_child(tooltip.value, 2, "&s", &title);
  EXPECT_STREQ(title, "Ovix");
  const auto menu = host.property(item, "Menu");
  ASSERT_TRUE(menu.value && g_variant_is_of_type(menu.value, G_VARIANT_TYPE_OBJECT_PATH)) << printed(menu.value);

  // A light taskbar: the near-black glyph on a transparent ground, at the panel sizes up to 64 px.
  auto icon = host.property(item, "IconPixmap");
  ASSERT_TRUE(icon.value && g_variant_is_of_type(icon.value, G_VARIANT_TYPE("a(iiay)"))) << printed(icon.value);
  auto summary = summarize(icon.value);
  EXPECT_EQ(summary.sizes,
            (std::vector<std::pair<int, int>>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
  EXPECT_EQ(summary.largest_opaque_colours, (std::set<std::array<int, 3>>{{24, 23, 22}}));
  EXPECT_TRUE(summary.largest_has_transparent);
  EXPECT_EQ(desktop.watcher->new_icon_signals(), 0u);

  // The desktop turns dark: the main window hears of it, and the item says it has a new icon.
  desktop.portal->set_scheme(1);
  ASSERT_TRUE(eventually([&] { return desktop.watcher->new_icon_signals() >= 1; })) << s.program_log();
  icon = host.property(item, "IconPixmap");
  ASSERT_TRUE(icon.value) << icon.error;
  summary = summarize(icon.value);
  EXPECT_EQ(summary.sizes.size(), 6u);
  EXPECT_EQ(summary.largest_opaque_colours, (std::set<std::array<int, 3>>{{255, 255, 255}}));
}

const std::set<std::array<int, 3>> kNearBlackGlyph = {{24, 23, 22}};
const std::set<std::array<int, 3>> kWhiteGlyph = {{255, 255, 255}};

// The colours of the glyph's opaque pixels, as a host reads the item's icon now.
std::set<std::array<int, 3>> glyph(BusClient& host, const std::string& item) {
  const auto icon = host.property(item, "IconPixmap");
  if (!icon.value) return {};
  return summarize(icon.value).largest_opaque_colours;
}

// A desktop that states no colour scheme (GNOME's default, LXQt) says nothing of its panel, which
// may well be dark under light windows: the white glyph, the one the dark panel needs. Xfce's
// panel states its own, and is followed from the moment it runs.
TEST(StatusNotifierHost, WithNoColourSchemeTheGlyphIsWhiteUntilXfcesPanelSaysItIsDrawnLight) {
  BusDesktop desktop(StandInWatcher::Options{}, /*no preference*/ 0);
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  const auto item = desktop.item();
  ASSERT_FALSE(item.empty()) << s.program_log();
  BusClient host(s.bus_address());
  EXPECT_EQ(glyph(host, item), kWhiteGlyph);
  // The windows keep following the light GTK theme.
  const std::string dark_page = "matchMedia('(prefers-color-scheme: dark)').matches";
  EXPECT_EQ(s.eval("main", dark_page), false);

  // Its dark mode off: the panel is drawn in the light GTK theme.
  ASSERT_TRUE(desktop.start_xfce_panel(s, g_variant_new_boolean(FALSE)));
  ASSERT_TRUE(eventually([&] { return desktop.watcher->new_icon_signals() >= 1; })) << s.program_log();
  EXPECT_EQ(glyph(host, item), kNearBlackGlyph);
  EXPECT_EQ(s.eval("main", dark_page), false);
}

// Xfce's panel speaks for itself, over the desktop's colour scheme (dark here): its dark mode
// switched on gives the white glyph, and its removal the GTK theme's answer again.
TEST(StatusNotifierHost, XfcesPanelSwitchedToDarkModeGetsTheWhiteGlyphAndBackWhenTheSettingGoes) {
  BusDesktop desktop(StandInWatcher::Options{}, /*dark*/ 1, false,
                     [](BusDesktop& d, Session& on) { (void)d.start_xfce_panel(on, g_variant_new_boolean(FALSE)); });
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  const auto item = desktop.item();
  ASSERT_FALSE(item.empty()) << s.program_log();
  BusClient host(s.bus_address());
  EXPECT_EQ(glyph(host, item), kNearBlackGlyph);
  EXPECT_EQ(desktop.watcher->new_icon_signals(), 0u);

  desktop.xfconf->set_dark_mode(g_variant_new_boolean(TRUE));
  ASSERT_TRUE(eventually([&] { return desktop.watcher->new_icon_signals() >= 1; })) << s.program_log();
  EXPECT_EQ(glyph(host, item), kWhiteGlyph);

  desktop.xfconf->set_dark_mode(nullptr);
  ASSERT_TRUE(eventually([&] { return desktop.watcher->new_icon_signals() >= 2; })) << s.program_log();
  EXPECT_EQ(glyph(host, item), kNearBlackGlyph);
}

// Activate is the left click: the hidden main window comes back. The middle click does nothing,
// which the window's state shows once the program has answered a later request.
TEST(StatusNotifierHost, ActivateShowsTheHiddenMainWindowAndSecondaryActivateDoesNothing) {
  BusDesktop desktop(StandInWatcher::Options{});
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  const auto item = desktop.item();
  ASSERT_FALSE(item.empty()) << s.program_log();
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();
  ASSERT_TRUE(s.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  ASSERT_TRUE(main_visible(s, false)) << s.program_log();

  BusClient host(s.bus_address());
  const auto middle = call_item(host, item, "SecondaryActivate", g_variant_new("(ii)", 40, 5));
  EXPECT_TRUE(middle.value) << middle.error;
  const auto main = s.window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->value("visible", true));

  const auto left = call_item(host, item, "Activate", g_variant_new("(ii)", 40, 5));
  EXPECT_TRUE(left.value) << left.error;
  EXPECT_TRUE(main_visible(s, true)) << s.program_log();
}

// Where the program's popup menu is on the display, as the X server has it; none while no menu
// of the program is on the screen.
std::optional<std::pair<int, int>> menu_on_screen(Session& s) {
  std::istringstream ids(
      s.x_client({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(s.program().pid), "."}));
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    const auto type = s.x_client({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"});
    if (type.find("_NET_WM_WINDOW_TYPE_POPUP_MENU") == std::string::npos) continue;
    const auto shell = s.x_client({"xdotool", "getwindowgeometry", "--shell", id});
    const auto value = [&](const std::string& key) {
      const auto at = shell.find("\n" + key + "=");
      return at == std::string::npos ? -1 : std::stoi(shell.substr(at + key.size() + 2));
    };
    return std::pair{value("X"), value("Y")};
  }
  return std::nullopt;
}

// A host that does not read the menu itself asks the item to show it at a point of the screen.
TEST(StatusNotifierHost, ContextMenuPopsTheMenuUpWhereTheHostSays) {
  BusDesktop desktop(StandInWatcher::Options{});
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  const auto item = desktop.item();
  ASSERT_FALSE(item.empty()) << s.program_log();
  const auto menu_shown = [&] { return s.request({{"op", "tray_menu_shown"}}).value("value", false); };
  EXPECT_FALSE(menu_shown());
  EXPECT_EQ(menu_on_screen(s), std::nullopt);
  BusClient host(s.bus_address());
  const auto reply = call_item(host, item, "ContextMenu", g_variant_new("(ii)", 600, 10));
  EXPECT_TRUE(reply.value) << reply.error;
  EXPECT_TRUE(eventually(menu_shown)) << s.program_log();
  std::optional<std::pair<int, int>> place;
  ASSERT_TRUE(eventually([&] { return (place = menu_on_screen(s)).has_value(); })) << s.program_log();
  EXPECT_EQ(*place, (std::pair{600, 10}));
}

// What a misbehaving peer sends gets the bus's errors, and the item goes on working.
TEST(StatusNotifierHost, BadCallsGetErrorsAndTheItemGoesOn) {
  BusDesktop desktop(StandInWatcher::Options{});
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  const auto item = desktop.item();
  ASSERT_FALSE(item.empty()) << s.program_log();
  BusClient host(s.bus_address());

  constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
  constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
  constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
  struct Case {
    const char* what;
    const char* interface;
    const char* method;
    GVariant* arguments;
    const char* error;
  };
  const Case cases[] = {
      {"Activate with a text", kItemInterface, "Activate", g_variant_new("(s)", "left"), kInvalidArgs},
      {"Activate with nothing", kItemInterface, "Activate", nullptr, kInvalidArgs},
      {"ContextMenu with one number", kItemInterface, "ContextMenu", g_variant_new("(i)", 1), kInvalidArgs},
      {"Scroll with the wrong order", kItemInterface, "Scroll", g_variant_new("(si)", "vertical", 1), kInvalidArgs},
      {"an unknown method", kItemInterface, "Explode", g_variant_new("(ii)", 1, 2), kUnknownMethod},
      {"an unknown interface", "org.example.Nothing", "Activate", g_variant_new("(ii)", 1, 2), kUnknownMethod},
      {"setting the title", kProperties, "Set",
       g_variant_new("(ssv)", kItemInterface, "Title", g_variant_new_string("Other")), kInvalidArgs},
      {"setting the icon", kProperties, "Set",
       g_variant_new("(ssv)", kItemInterface, "IconPixmap", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0)),
       kInvalidArgs},
      {"an unknown property", kProperties, "Get", g_variant_new("(ss)", kItemInterface, "Password"), kInvalidArgs},
      // The properties interface has no Get of one argument.
      {"Get with one text", kProperties, "Get", g_variant_new("(s)", "Title"), kUnknownMethod},
  };
  for (const auto& c : cases) {
    const auto reply = host.call(item, kItemPath, c.interface, c.method, c.arguments);
    EXPECT_EQ(reply.error, c.error) << c.what << ": " << printed(reply.value);
  }
  EXPECT_EQ(printed(host.property(item, "Title").value), "'Ovix'");
  const auto scroll = call_item(host, item, "Scroll", g_variant_new("(is)", 120, "vertical"));
  EXPECT_TRUE(scroll.value) << scroll.error;
  ASSERT_TRUE(s.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  ASSERT_TRUE(main_visible(s, false)) << s.program_log();
  const auto left = call_item(host, item, "Activate", g_variant_new("(ii)", 1, 1));
  EXPECT_TRUE(left.value) << left.error;
  EXPECT_TRUE(main_visible(s, true)) << s.program_log();
  EXPECT_FALSE(s.program().wait(0ms)) << s.program_log();
}

TEST(StatusNotifierHost, WithAHostShownClosingMainHidesItAndWithTheWatcherGoneItQuits) {
  BusDesktop desktop(StandInWatcher::Options{});
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  ASSERT_FALSE(desktop.item().empty()) << s.program_log();
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();
  closing_main_hides_it(s);

  desktop.watcher->leave();
  ASSERT_TRUE(eventually([&] { return !tray_shown(s); })) << s.program_log();
  closing_main_quits(s);
}

// A watcher that comes after the program, and hosts that come and go beside it: each close asks
// what holds at that moment.
TEST(StatusNotifierHost, AWatcherThatAppearsLaterAndItsHostsDecideEachClose) {
  BusDesktop desktop(std::nullopt);
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  EXPECT_FALSE(tray_shown(s));

  desktop.watcher = std::make_unique<StandInWatcher>(s.bus_address(), StandInWatcher::Options{.host = false});
  ASSERT_TRUE(desktop.watcher->owns_name());
  ASSERT_FALSE(desktop.item().empty()) << s.program_log();
  // Registered, but no host shows items yet: the first host's arrival is what shows it.
  desktop.watcher->set_host(true);
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();
  closing_main_hides_it(s);

  desktop.watcher->set_host(false);
  ASSERT_TRUE(eventually([&] { return !tray_shown(s); })) << s.program_log();
  closing_main_quits(s);
}

// Where the item cannot stand, the XEmbed icon does: an XEmbed panel on the display docks it, and
// a close hides the main window again.
TEST(StatusNotifierHost, WhereTheWatcherFailsTheItemTheXEmbedIconStandsIn) {
  struct Case {
    const char* what;
    StandInWatcher::Answer first;
    // What happens once the first watcher has the registration; none: nothing more.
    std::function<void(BusDesktop&)> then;
  };
  const Case cases[] = {
      {"a watcher that refuses", StandInWatcher::Answer::Refuse, {}},
      // The program's own time limit ends the wait.
      {"a watcher that never answers", StandInWatcher::Answer::Hold, {}},
      {"a watcher that leaves", StandInWatcher::Answer::Accept, [](BusDesktop& d) { d.watcher->leave(); }},
      {"a watcher replaced by one that refuses", StandInWatcher::Answer::Accept,
       [](BusDesktop& d) {
         auto next = std::make_unique<StandInWatcher>(
             d.s().bus_address(), StandInWatcher::Options{.answer = StandInWatcher::Answer::Refuse, .replace = true});
         ASSERT_TRUE(next->owns_name());
         // The newcomer was asked in its turn.
         EXPECT_TRUE(next->wait_for_registrations(1)) << d.s().program_log();
         d.watcher = std::move(next);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BusDesktop desktop(StandInWatcher::Options{.answer = c.first}, 2, /*xembed_panel=*/true);
    ASSERT_TRUE(desktop.started());
    auto& s = desktop.s();
    ASSERT_FALSE(desktop.item().empty()) << s.program_log();
    if (c.then) {
      ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();
      // While the item is registered the panel has had no icon of ours, not even for a moment at
      // start: the program shows once.
      EXPECT_FALSE(desktop.panel->ever_docked_an_icon()) << desktop.panel->log() << s.program_log();
      c.then(desktop);
    }
    ASSERT_TRUE(eventually([&] { return desktop.panel->holds_an_icon(); })) << desktop.panel->log() << s.program_log();
    ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();
    closing_main_hides_it(s);
  }
}

// A registration still unanswered holds nothing up: the program answers other requests meanwhile,
// and takes the watcher's late yes. The watcher comes once the start page is there, so that the
// time it holds the registration is the one page request, not a start on a busy machine, which
// could outlast the program's own limit on the wait.
TEST(StatusNotifierHost, AWatcherSlowToAnswerDoesNotHoldTheProgramUp) {
  BusDesktop desktop(std::nullopt);
  ASSERT_TRUE(desktop.started());
  auto& s = desktop.s();
  desktop.watcher = std::make_unique<StandInWatcher>(s.bus_address(),
                                                     StandInWatcher::Options{.answer = StandInWatcher::Answer::Hold});
  ASSERT_TRUE(desktop.watcher->owns_name());
  ASSERT_FALSE(desktop.item().empty()) << s.program_log();
  EXPECT_EQ(s.eval("main", "6 * 7"), 42);
  EXPECT_FALSE(tray_shown(s));
  desktop.watcher->answer_held(true);
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << s.program_log();
  closing_main_hides_it(s);
}

}  // namespace
}  // namespace ovix::e2e
