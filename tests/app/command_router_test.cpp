// Page commands: the permission gate first, then the window shell's window and event commands,
// then the program's own commands.
#include <gtest/gtest.h>

#include "app/windows.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using platform::CommandReply;
using testing::ShellHarness;
using Strings = std::vector<std::string>;

// Origin of the service pages, taken from the harness; the cases pair it with each window to show
// that a grant depends on the window as well as the origin.
const std::string kService = testing::service_origin();
// Origin of the start page: these tests show it granted close, toggle_maximize and is_maximized on
// main and event listen, but refused get_desktop_info, set_desktop_prefs and commands aimed at
// "window-1".
constexpr const char* kLocal = "ovix-app://localhost";

class CommandRouter : public ::testing::Test {
 protected:
  // A failed start stops the test here, so every case runs against a shell whose windows already
  // exist.
  void SetUp() override { ASSERT_TRUE(h.start()); }

  // A page's command from the window `label` showing a page of `origin`: the window loads such a
  // page first when it shows another.
  CommandReply invoke(const std::string& label, const std::string& origin, const std::string& command,
                      json::Json payload = json::Json::object()) {
    // The page is shown before the call so the gate judges the origin named here, not whatever
    // page the window held from an earlier call.
    testing::show_page_of(h, label, origin);
    // EXPECT_TRUE marks a missing reply as a failure but lets the test go on; the fallback
    // ErrorText "no reply" then fails the caller's own checks with readable text instead of
    // reading an empty optional.
    auto reply = h.sim.invoke(label, command, std::move(payload));
    EXPECT_TRUE(reply) << command;
    return reply.value_or(CommandReply{CommandReply::Kind::ErrorText, "no reply", {}});
  }

  // The exact refusal text, keyed by the full command name as sent: refused("plugin:window|hide")
  // gives "Command plugin:window|hide not allowed by ACL".
  static std::string refused(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

  ShellHarness h;
};

TEST_F(CommandRouter, RefusesEveryCommandFromAPageTheTablesDoNotGrant) {
  struct Case {
    const char* window;
    std::string origin;
    const char* command;
  };
  // Ungranted pairs: foreign or "null" origins, the service host on another scheme, granted
  // origins asking for commands their window lacks, a label differing from "main" only in case,
  // and near-miss names such as "boot-connect".
  const Case cases[] = {
      {"main", "https://evil.example", "plugin:event|listen"},
      {"window-1", "https://evil.example", "plugin:event|unlisten"},
      {"notch", "null", "plugin:event|listen"},
      {"overlay", testing::service_host_over_other_scheme(), "plugin:event|listen"},
      {"main", testing::service_host_over_other_scheme(), "get_desktop_prefs"},
      {"main", kLocal, "get_desktop_info"},
      {"main", kService, "boot_connect"},
      {"notch", kService, "set_desktop_prefs"},
      {"notch", kService, "plugin:window|hide"},
      {"overlay", kService, "open_external_url"},
      {"window-1", kLocal, "plugin:window|close"},
      {"Main", kService, "get_desktop_info"},
      {"main", kService, "plugin:window|internal_toggle_maximize"},
      {"main", kService, "plugin:event|emit_to"},
      {"main", kService, "plugin:opener|open_url"},
      {"main", kService, "plugin:dialog|message"},
      {"main", kService, "boot-connect"},
  };
  // The secondary window must exist so the "window-1" cases reach the gate; the cases expect it
  // under that label.
  ASSERT_TRUE(open_secondary_window(h.app, "/"));
  // A window whose label differs from "main" in case alone, on a service page.
  platform::WindowSpec look_alike;
  look_alike.label = "Main";
  look_alike.page = platform::PageLocation::remote(testing::service_url("/"));
  // The refusal of get_desktop_info for "Main" below shows that window labels are matched with
  // case.
  ASSERT_TRUE(h.sim.windows().create(std::move(look_alike)));
  for (const auto& c : cases) {
    testing::show_page_of(h, c.window, c.origin);
    // Confirms the page really changed, so a refusal cannot come from a load that never happened.
    ASSERT_EQ(h.sim.sim_windows().current_origin(c.window), c.origin) << c.window;
    // Logs are cleared per case so the checks below see only this call's side effects.
    h.sim.sim_windows().clear_log();
    h.sim.sim_events().clear();
    const auto reply = invoke(c.window, c.origin, c.command);
    EXPECT_EQ(reply.kind, CommandReply::Kind::ErrorText) << c.command;
    EXPECT_EQ(reply.text, refused(c.command)) << c.window << " " << c.origin;
    // A refused command leaves no window request and no emitted event behind.
    EXPECT_TRUE(h.sim.sim_windows().requests().empty()) << c.command;
    EXPECT_TRUE(h.sim.sim_events().emitted().empty()) << c.command;
  }
}

// The caller is the page the window shows at the call: grants follow the page as it changes,
// whether the page loads another document or the program sends the window elsewhere.
TEST_F(CommandRouter, TheCallerIsThePageTheWindowShowsAtTheCall) {
  // Calls the simulator directly, without showing a page, so the gate sees whatever main shows at
  // that moment; an absent reply becomes an ErrorText with empty text, which fails every check.
  auto info = [this] {
    return h.sim.invoke("main", "get_desktop_info").value_or(CommandReply{CommandReply::Kind::ErrorText, "", {}});
  };
  EXPECT_EQ(info().text, refused("get_desktop_info"));  // the start page
  // The page loading another document by itself: main now shows a service page and the same call
  // is answered.
  h.sim.sim_windows().load_page("main", testing::service_url("/library"));
  EXPECT_EQ(info().kind, CommandReply::Kind::JsonBody);
  // The program sending main elsewhere takes the grant away again.
  ASSERT_TRUE(h.sim.windows().request("main", platform::request::Navigate{"https://evil.example/"}));
  EXPECT_EQ(info().text, refused("get_desktop_info"));
}

TEST_F(CommandRouter, TheStartPageClosingMainIsACloseRequestThatHidesToTheTray) {
  const auto reply = invoke("main", kLocal, "plugin:window|close", {{"label", "main"}});
  EXPECT_EQ(reply.kind, CommandReply::Kind::JsonBody);
  EXPECT_EQ(reply.text, "null");
  // Main still exists but is hidden and the loop has no exit code, so under the default prefs the
  // close became a hide to the tray.
  ASSERT_NE(h.sim.sim_windows().find("main"), nullptr);
  EXPECT_FALSE(h.sim.sim_windows().find("main")->visible);
  EXPECT_FALSE(h.sim.sim_loop().exit_code());
}

TEST_F(CommandRouter, WindowCommandsActOnTheCallingWindowOrTheNamedOne) {
  auto label = open_secondary_window(h.app, "/");
  ASSERT_TRUE(label);
  // Cleared so the request logs count only the four calls below.
  h.sim.sim_windows().clear_log();
  // Without a "label" the command acts on the calling window.
  EXPECT_EQ(invoke(*label, kService, "plugin:window|minimize").text, "null");
  EXPECT_EQ(invoke(*label, kService, "plugin:window|start_dragging").text, "null");
  // With a label the request lands on main although the secondary window called.
  EXPECT_EQ(invoke(*label, kService, "plugin:window|set_focus", {{"label", "main"}}).text, "null");
  EXPECT_EQ(invoke("main", kLocal, "plugin:window|toggle_maximize", {{"label", "main"}}).text, "null");
  // Per-window logs show which window each request reached.
  EXPECT_EQ(h.sim.sim_windows().request_log(*label), (Strings{"minimize", "start_dragging"}));
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"set_focus", "toggle_maximize"}));
}

TEST_F(CommandRouter, AWindowCommandMayOnlyTargetAWindowTheCallersCapabilityCovers) {
  const struct {
    const char* window;
    std::string origin;
    const char* target;
  } cases[] = {
      {"main", kService, "notch"},
      {"main", kService, "overlay"},
      {"window-1", kService, "notch"},
      {"main", kLocal, "window-1"},
  };
  ASSERT_TRUE(open_secondary_window(h.app, "/"));
  h.sim.sim_windows().clear_log();
  for (const auto& c : cases) {
    // Both hide and close are refused when the target lies outside the caller's capability.
    EXPECT_EQ(invoke(c.window, c.origin, "plugin:window|hide", {{"label", c.target}}).text,
              refused("plugin:window|hide"));
    EXPECT_EQ(invoke(c.window, c.origin, "plugin:window|close", {{"label", c.target}}).text,
              refused("plugin:window|close"));
  }
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  // The notch still exists, so no close got through.
  EXPECT_NE(h.sim.sim_windows().find("notch"), nullptr);
}

TEST_F(CommandRouter, IsMaximizedAnswersAJsonBoolean) {
  // The answer is JSON text, so false arrives as "false".
  EXPECT_EQ(invoke("main", kLocal, "plugin:window|is_maximized", {{"label", "main"}}).text, "false");
  // No label, so main toggles itself.
  invoke("main", kService, "plugin:window|toggle_maximize");
  const auto reply = invoke("main", kService, "plugin:window|is_maximized");
  EXPECT_EQ(reply.kind, CommandReply::Kind::JsonBody);
  EXPECT_EQ(reply.text, "true");
}

TEST_F(CommandRouter, SetTitleAndSetThemeReadTheirValue) {
  EXPECT_EQ(invoke("main", kService, "plugin:window|set_title", {{"value", "Library"}}).text, "null");
  EXPECT_EQ(h.sim.sim_windows().find("main")->title, "Library");
  EXPECT_EQ(invoke("main", kService, "plugin:window|set_theme", {{"value", "dark"}}).text, "null");
  EXPECT_EQ(h.sim.sim_windows().find("main")->theme, platform::Theme::Dark);
  // A null value leaves main with no theme set.
  EXPECT_EQ(invoke("main", kService, "plugin:window|set_theme", {{"value", nullptr}}).text, "null");
  EXPECT_EQ(h.sim.sim_windows().find("main")->theme, std::nullopt);

  const auto bad_theme = invoke("main", kService, "plugin:window|set_theme", {{"value", "blue"}});
  EXPECT_EQ(bad_theme.kind, CommandReply::Kind::ErrorText);
  // Only the prefix is checked, since the rest of the message comes from the parser; rfind from
  // position 0 is a starts-with test.
  EXPECT_EQ(bad_theme.text.rfind("invalid args `value` for command `set_theme`: ", 0), 0u) << bad_theme.text;
  const auto no_title = invoke("main", kService, "plugin:window|set_title");
  // A missing field is named in the error.
  EXPECT_EQ(no_title.text, "invalid args `value` for command `set_title`: missing field `value`");
  // A label of the wrong type is an argument error too.
  const auto bad_label = invoke("main", kService, "plugin:window|show", {{"label", 3}});
  EXPECT_EQ(bad_label.kind, CommandReply::Kind::ErrorText);
}

TEST_F(CommandRouter, EventListenAndUnlistenAreAnsweredForEveryServiceWindow) {
  for (const auto* window : {"main", "notch", "overlay"}) {
    // listen answers with an unsigned integer id.
    const auto listen =
        invoke(window, kService, "plugin:event|listen", {{"event", "desktop:navigate"}, {"handler", 4}});
    ASSERT_EQ(listen.kind, CommandReply::Kind::JsonBody) << window << listen.text;
    EXPECT_TRUE(json::Json::parse(listen.text).is_number_unsigned());
    EXPECT_EQ(invoke(window, kService, "plugin:event|unlisten", {{"event", "desktop:navigate"}, {"eventId", 1}}).text,
              "null");
  }
  // The start page may listen too.
  const auto start_page =
      invoke("main", kLocal, "plugin:event|listen", {{"event", "desktop:navigate"}, {"handler", 1}});
  EXPECT_EQ(start_page.kind, CommandReply::Kind::JsonBody);
}

TEST_F(CommandRouter, AnEmittedEventReachesThePagesButNeverTheProgramsOwnListeners) {
  // Cleared so the comparison below holds exactly one emission.
  h.sim.sim_events().clear();
  EXPECT_EQ(invoke("main", kService, "plugin:event|emit", {{"event", "app:ping"}, {"payload", {{"n", 1}}}}).text,
            "null");
  // The payload is recorded as compact JSON text: {"n":1}.
  EXPECT_EQ(h.sim.sim_events().emitted(), (std::vector<platform::sim::Emission>{{"", "app:ping", R"({"n":1})"}}));

  // A page cannot pose as the system handing over a link.
  h.sim.sim_events().clear();
  invoke("main", kService, "plugin:event|emit", {{"event", "deep-link://new-url"}, {"payload", {"ovix://notch"}}});
  EXPECT_FALSE(h.state().notch_open.load());
  EXPECT_TRUE(h.emitted("desktop:navigate").empty());
}

TEST_F(CommandRouter, GrantedOwnCommandsReachTheTableAndAnswerFromIt) {
  // Serialized with the same function the command uses, so the comparison is of exact text.
  const std::string defaults = core::desktop_prefs_to_json(core::default_desktop_prefs());
  for (const char* window : {"main", "notch", "overlay"}) {
    const auto reply = invoke(window, kService, "get_desktop_prefs");
    EXPECT_EQ(reply.kind, CommandReply::Kind::JsonBody) << window;
    EXPECT_EQ(reply.text, defaults) << window;
  }
}

// The gate comes before any argument is read: a page without the grant learns nothing of the
// command's arguments, however malformed the ones it sent.
TEST_F(CommandRouter, ARefusedCommandIsRefusedBeforeItsArgumentsAreRead) {
  // Each case pairs an ungranted command with arguments that would fail to parse.
  struct Case {
    const char* window;
    std::string origin;
    const char* command;
    json::Json payload;
  };
  const Case cases[] = {
      {"notch", kService, "plugin:window|hide", {{"label", 3}}},
      {"notch", kService, "plugin:window|set_title", json::Json::object()},
      {"main", kLocal, "set_desktop_prefs", {{"prefs", "not a record"}}},
      {"overlay", kService, "notch_set_hit_rect", {{"rect", nullptr}}},
      {"main", "https://evil.example", "plugin:window|show", {{"label", json::Json::array()}}},
  };
  for (const auto& c : cases) {
    // Every case answers with the refusal, not an argument error.
    EXPECT_EQ(invoke(c.window, c.origin, c.command, c.payload).text, refused(c.command)) << c.command;
  }
  // Granted, the same malformed label is an argument error.
  EXPECT_EQ(invoke("main", kService, "plugin:window|hide", {{"label", 3}}).text,
            "invalid args `label` for command `hide`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace ovix::app
