// The window, link, system and preference commands in the real program, called by a service page
// (or the start page) as a user's click would call them. The desktop's opener (`xdg-open`), its
// notification service and its file manager are stand-ins that record what they were given; the
// notification service and the file manager are reached over a private session bus. Where what
// the user reads is at stake, a real notification service, dunst, shows the notifications.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "harness.h"

namespace ovix::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files directly in `folder` whose name ends with `suffix`.
std::vector<fs::path> files_in(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().ends_with(suffix)) out.push_back(entry.path());
  }
  return out;
}

// A file URI as the desktop writes one for these plain test paths (only spaces need escaping).
std::string file_uri(const fs::path& path) {
  std::string uri = "file://";
  for (char c : path.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  return uri;
}

// The text a notification service that reads markup draws for `markup`, read as its text layout
// reads it; none where it cannot be read at all.
std::optional<std::string> drawn_text(const std::string& markup) {
  std::string text;
  GMarkupParser parser{};
  parser.text = [](GMarkupParseContext*, const gchar* piece, gsize length, gpointer data, GError**) {
    static_cast<std::string*>(data)->append(piece, length);
  };
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, static_cast<GMarkupParseFlags>(0), &text, nullptr);
  const std::string whole = "<markup>" + markup + "</markup>";
  const bool read = g_markup_parse_context_parse(context, whole.data(), static_cast<gssize>(whole.size()), nullptr) &&
                    g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  if (!read) return std::nullopt;
  return text;
}

class CommandsTest : public ::testing::Test {
 protected:
  void start(Session::Options options) {
    if (options.with_service && !loopback_service_port()) {
      GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    }
    session_ = std::make_unique<Session>(options);
    if (options.with_service) {
      ASSERT_TRUE(s().wait_for("main", on_service("") + " && document.readyState === 'complete'", 60s))
          << s().eval("main", "location.href").dump();
    }
  }
  Session& s() { return *session_; }

  static std::string origin() { return OVIX_E2E_ORIGIN; }
  static std::string on_service(const std::string& path) {
    return "location.href.startsWith('" + origin() + "/" + path + "')";
  }

  // A command as the page of `label` invokes it; {"ok":…,"value"|"error":…}.
  Json invoke(const std::string& command, const Json& args = Json::object(), const std::string& label = "main") {
    return s().eval_async(label, "window.__OVIX_IPC__.invoke('" + command + "', " + args.dump() + ")");
  }
  Json value_of(const std::string& command, const Json& args = Json::object(), const std::string& label = "main") {
    auto answer = invoke(command, args, label);
    EXPECT_TRUE(answer.value("ok", false)) << command << ": " << answer.dump();
    return answer.value("value", Json());
  }
  std::string error_of(const std::string& command, const Json& args = Json::object()) {
    auto answer = invoke(command, args);
    EXPECT_FALSE(answer.value("ok", true)) << command << ": " << answer.dump();
    return answer.value("error", std::string());
  }

  std::vector<Json> bus_calls_of(const std::string& service) {
    std::vector<Json> out;
    for (auto& call : s().bus_calls()) {
      if (call.value("service", "") == service) out.push_back(call);
    }
    return out;
  }

  // The preferences as the program has them, with `key` set to `value`, saved; the reply.
  Json save_pref(const std::string& key, const Json& value) {
    Json prefs = value_of("get_desktop_prefs");
    prefs[key] = value;
    return value_of("set_desktop_prefs", {{"prefs", prefs}});
  }

  std::unique_ptr<Session> session_;
};

TEST_F(CommandsTest, ALinkReachesTheOpenerAsOneNormalisedArgument) {
  start({.with_service = true, .with_opener_stand_in = true});
  EXPECT_EQ(value_of("open_external_url", {{"url", "  https://example.com/a b?q=c d  "}}), Json());
  ASSERT_TRUE(eventually([&] { return s().opener_calls().size() == 1; })) << "the opener was not run";
  EXPECT_EQ(s().opener_calls()[0], Json::array({"https://example.com/a%20b?q=c%20d"}));

  EXPECT_EQ(error_of("open_external_url", {{"url", "file:///etc/passwd"}}),
            "Only http, https, mailto, and tel links can be opened.");
  EXPECT_EQ(error_of("open_external_url", {{"url", "not a link"}}), "Invalid URL.");
  EXPECT_EQ(value_of("open_external_url", {{"url", "mailto:help@example.com"}}), Json());
  ASSERT_TRUE(eventually([&] { return s().opener_calls().size() == 2; }));
  EXPECT_EQ(s().opener_calls()[1], Json::array({"mailto:help@example.com"}));
}

// The two roads a link takes out of the program: the desktop's opener, and where that is not
// installed, the toolkit's own default handler for links (the session's browser stand-in). Each
// stand-in writes its environment beside itself, NAME=value a line.
struct OpenerRoad {
  const char* name;
  bool opener_installed;
  const char* stand_in;  // its path under the session's root; the record is that path and ".env"
};
void PrintTo(const OpenerRoad& road, std::ostream* out) { *out << road.name; }

// The road, and whether the session switched the accessibility bridge off itself.
class WhatOpensALink : public CommandsTest, public ::testing::WithParamInterface<std::tuple<OpenerRoad, bool>> {};

// Where the session has no bus, the bus address the program gives itself (so that its libraries
// start none) and the bridge switch beside it stay its own: what opens a link finds the session
// as it is, down to a switch the session set itself.
TEST_P(WhatOpensALink, FindsTheSessionsOwnEnvironment) {
  const auto& [road, session_switched_bridge_off] = GetParam();
  // Written whole, then moved into place: a record that is there is complete.
  const std::string record = "/usr/bin/env > \"$0.env.part\" && /bin/mv \"$0.env.part\" \"$0.env\"";
  Session::Options options{.with_service = true};
  if (road.opener_installed) {
    options.with_opener_stand_in = true;
    options.opener_script = record;
  } else {
    options.without_opener = true;
    options.browser_script = record;
  }
  if (session_switched_bridge_off) options.program_env.push_back("NO_AT_BRIDGE=1");
  start(options);
  EXPECT_EQ(value_of("open_external_url", {{"url", "https://example.com/"}}), Json());
  const auto written = s().root() / (std::string(road.stand_in) + ".env");
  ASSERT_TRUE(eventually([&] { return fs::exists(written); })) << road.name << " was not started";

  std::map<std::string, std::string> seen;
  std::istringstream lines(read_file(written));
  for (std::string line; std::getline(lines, line);) {
    if (const auto equals = line.find('='); equals != std::string::npos) {
      seen[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  EXPECT_FALSE(seen.contains("DBUS_SESSION_BUS_ADDRESS")) << seen["DBUS_SESSION_BUS_ADDRESS"];
  EXPECT_EQ(seen.contains("NO_AT_BRIDGE"), session_switched_bridge_off) << seen["NO_AT_BRIDGE"];
  // Everything the session gave the program, PATH included, reaches what it starts unchanged.
  for (const auto& variable : s().program_env()) {
    const auto equals = variable.find('=');
    EXPECT_EQ(seen[variable.substr(0, equals)], variable.substr(equals + 1)) << variable.substr(0, equals);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, WhatOpensALink,
                         ::testing::Combine(::testing::Values(OpenerRoad{"TheDesktopsOpener", true, "bin/xdg-open"},
                                                              OpenerRoad{"TheToolkitsDefaultHandler", false,
                                                                         "browser.sh"}),
                                            ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  (std::get<1>(param_info.param) ? "WhereTheSessionSwitchedTheBridgeOff" : "");
                         });

TEST_F(CommandsTest, AnOpenerThatEndsWithAnErrorStatusFailsEveryCommandThatHandsItSomething) {
  start({.with_service = true, .with_opener_stand_in = true, .opener_script = "exit 3"});
  const auto file = s().root() / "home" / "March report.txt";
  std::ofstream(file) << "numbers\n";
  const std::string reason = "xdg-open exited with status 3";
  EXPECT_EQ(error_of("open_external_url", {{"url", "https://example.com/"}}), "Failed to open link: " + reason);
  // Without a file manager service, revealing opens the folder, and that is what failed.
  EXPECT_EQ(error_of("reveal_in_folder", {{"path", file.string()}}), "Could not reveal file: " + reason);
  EXPECT_EQ(error_of("open_logs_folder"), "Could not open logs folder: " + reason);
  EXPECT_EQ(error_of("start_desktop_auth"), "Could not open your browser: " + reason);
  ASSERT_EQ(s().opener_calls().size(), 4u);
  EXPECT_EQ(s().opener_calls()[0], Json::array({"https://example.com/"}));
  EXPECT_TRUE(s().opener_calls()[3][0].get<std::string>().starts_with(origin() + "/auth/desktop?"));
}

TEST_F(CommandsTest, AnOpenerStillRunningAfterAWhileHasOpenedTheLinkAndTheProgramAnswersMeanwhile) {
  // This opener stays until the test lets it go, then fails: only the grace time can answer.
  start({.with_service = true,
         .with_opener_stand_in = true,
         .opener_script = "while [ ! -e \"$HOME/opener-may-end\" ]; do sleep 0.1; done; exit 4"});
  s().eval(
      "main",
      "(window.__opened = 'waiting', window.__OVIX_IPC__.invoke('open_external_url', { url: 'https://example.com/' })"
      ".then((v) => { window.__opened = v; }, (e) => { window.__opened = 'error: ' + e; }), true)");
  ASSERT_TRUE(eventually([&] { return s().opener_calls().size() == 1; })) << "the opener was not run";
  // While the opener runs, other commands are answered.
  EXPECT_EQ(value_of("get_desktop_info").value("windowLabel", ""), "main");
  ASSERT_TRUE(s().wait_for("main", "window.__opened !== 'waiting'", 20s));
  EXPECT_EQ(s().eval("main", "window.__opened"), Json());
  std::ofstream(s().root() / "home" / "opener-may-end");
}

TEST_F(CommandsTest, ANewWindowShowsTheServicePathAndTheNextOneNumberTwo) {
  start({.with_service = true});
  EXPECT_EQ(value_of("open_new_window", {{"path", "/library/item?tab=2#notes"}}), "window-1");
  ASSERT_TRUE(s().wait_for("window-1",
                           "location.href === '" + origin() +
                               "/library/item?tab=2#notes' && "
                               "document.readyState === 'complete'",
                           60s));
  auto window = s().window("window-1");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->value("visible", false));
  EXPECT_EQ(s().eval("window-1", "window.__OVIX_DESKTOP__.windowKind"), "secondary");

  // A path that would leave the service opens the service's home, from a secondary window too.
  EXPECT_EQ(value_of("open_new_window", {{"path", "//evil.example/"}}, "window-1"), "window-2");
  ASSERT_TRUE(
      s().wait_for("window-2", "location.href === '" + origin() + "/' && document.readyState === 'complete'", 60s));
}

TEST_F(CommandsTest, ANewWindowWhosePageCannotBeLoadedSaysWhyAndLoadsItWhenAskedAgain) {
  start({.with_service = true});
  ASSERT_TRUE(s().eval_async("main", "fetch('/__e2e/drop/out-of-reach').then((r) => r.ok)").value("value", false));
  EXPECT_EQ(value_of("open_new_window", {{"path", "/out-of-reach"}}), "window-1");
  // In place of the engine's error page: the reason and a way to try again, in a window that has
  // no title bar of its own.
  ASSERT_TRUE(
      s().wait_for("window-1", "document.readyState === 'complete' && document.getElementById('retry') !== null", 30s))
      << s().eval("window-1", "document.documentElement.outerHTML").dump();
  EXPECT_NE(s().eval("window-1", "document.getElementById('reason').textContent").get<std::string>(), "");
  EXPECT_EQ(s().eval("window-1", "document.getElementById('retry').href"), origin() + "/out-of-reach");

  ASSERT_TRUE(s().eval_async("main", "fetch('/__e2e/serve/out-of-reach').then((r) => r.ok)").value("value", false));
  s().eval("window-1", "(document.getElementById('retry').click(), true)");
  ASSERT_TRUE(s().wait_for("window-1",
                           "document.readyState === 'complete' && document.getElementById('retry') === null && " +
                               on_service("out-of-reach"),
                           60s))
      << s().eval("window-1", "document.documentElement.outerHTML").dump();
}

TEST_F(CommandsTest, LaunchAtLoginWritesAStartEntryAndRemovesIt) {
  start({.with_service = true});
  const auto autostart = s().root() / "config" / "autostart";
  ASSERT_TRUE(files_in(autostart, ".desktop").empty());

  EXPECT_EQ(save_pref("launchAtLogin", true).value("launchAtLogin", false), true);
  const auto entries = files_in(autostart, ".desktop");
  ASSERT_EQ(entries.size(), 1u);
  const std::string text = read_file(entries[0]);
  const std::string program = fs::canonical(OVIX_E2E_PROGRAM).string();
  // A path without the characters that the entry format reserves stands bare, as an opener that
  // reads the line by itself needs it; the quoted forms are checked against the entry's own rules
  // in the backend's tests.
  if (program.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos) {
    EXPECT_NE(text.find("\nExec=" + program + "\n"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find("\nExec="), std::string::npos) << text;
  }
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_EQ(value_of("get_desktop_prefs").value("launchAtLogin", false), true);

  EXPECT_EQ(save_pref("launchAtLogin", false).value("launchAtLogin", true), false);
  EXPECT_TRUE(files_in(autostart, ".desktop").empty());
  // The preferences file holds the last record.
  std::vector<fs::path> stored;
  for (const auto& folder : fs::directory_iterator(s().root() / "data")) {
    if (fs::exists(folder.path() / "desktop-prefs.json")) stored.push_back(folder.path() / "desktop-prefs.json");
  }
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Json::parse(read_file(stored[0]))["prefs"].value("launchAtLogin", true), false);
}

TEST_F(CommandsTest, OnlyTheCommandShowsNotificationsAndOnlyWhileSwitchedOn) {
  start({.with_service = true, .with_session_bus = true});
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "  Build done "}, {"body", "  "}}}}), true);
  ASSERT_TRUE(eventually([&] { return bus_calls_of("notifications").size() >= 1; }));
  auto notify = bus_calls_of("notifications")[0];
  EXPECT_EQ(notify.value("method", ""), "Notify");
  EXPECT_EQ(notify.value("app_name", ""), "Ovix");
  EXPECT_EQ(notify.value("summary", ""), "Build done");
  EXPECT_EQ(notify.value("body", "?"), "");

  // The page's own notification object says it may show them without asking anyone, is refused
  // when it asks, and shows nothing; neither does the engine's own object, borrowed from a frame.
  EXPECT_EQ(s().eval("main", "Notification.permission"), "granted");
  const auto asked = s().eval_async("main", "Notification.requestPermission()");
  EXPECT_EQ(asked.value("error", ""), "Command plugin:notification|request_permission not allowed by ACL")
      << asked.dump();
  s().eval("main", "(new Notification('From the page', { body: 'hello' }), true)");
  ASSERT_TRUE(s().add_blank_frame("main", "blank-frame"));
  s().eval_async("main",
                 "(async () => { const Engine = document.getElementById('blank-frame').contentWindow.Notification;"
                 "try { await Engine.requestPermission(); } catch (_) {}"
                 "new Engine('From the engine'); })()");

  // Switched off, the command shows nothing either.
  ASSERT_EQ(save_pref("nativeNotifications", false).value("nativeNotifications", true), false);
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "Switched off"}}}}), false);
  // Switched on again, a last one marks the end of what was sent.
  ASSERT_EQ(save_pref("nativeNotifications", true).value("nativeNotifications", false), true);
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "Last"}}}}), true);
  ASSERT_TRUE(eventually([&] { return bus_calls_of("notifications").size() >= 2; }));
  const auto all = bus_calls_of("notifications");
  ASSERT_EQ(all.size(), 2u) << all.back().dump();
  EXPECT_EQ(all[1].value("summary", ""), "Last");
}

// The program's icon and desktop entry installed as a user installs them, so that a notification
// service finds the icon the notifications name.
void install_desktop_entry(Session& session) {
  Child c = spawn({"bash", OVIX_E2E_REGISTER_SCRIPT, OVIX_E2E_PROGRAM}, session.program_env(),
                  session.root() / "register.log");
  ASSERT_EQ(c.wait(60s), 0) << read_file(session.root() / "register.log");
}

// What dunst draws is the title, a new line and the body (its format in this session; with no body,
// the title alone), markup read: the user reads what the page typed, whatever characters markup
// reserves.
TEST_F(CommandsTest, ARealServiceShowsTheTextAsTypedUnderTheProgramsNameAndIcon) {
  start({.with_service = true,
         .with_session_bus = true,
         .notifier = Session::Options::Notifier::Dunst,
         .before_program = [](Session& session) { install_desktop_entry(session); }});
  const struct {
    const char* name;
    Json input;
    std::string shown;
  } cases[] = {
      {"markup in both",
       {{"title", "Caf\u00e9 <b>x</b> & y"}, {"body", "<b>x</b> & y"}},
       "Caf\u00e9 <b>x</b> & y\n<b>x</b> & y"},
      {"markup that is no markup",
       {{"title", "a<b"}, {"body", "if a<b & c>d then <i>z</i>"}},
       "a<b\nif a<b & c>d then <i>z</i>"},
      {"entities and quotes",
       {{"title", "&amp;"}, {"body", " \"q\" 'a' &lt; &#38; \u65e5\u672c \u2713 "}},
       "&amp;\n\"q\" 'a' &lt; &#38; \u65e5\u672c \u2713"},
      {"a title only", {{"title", "Only <this> & that"}}, "Only <this> & that"},
      {"a body of spaces", {{"title", " Spaced "}, {"body", "   "}}, "Spaced"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of("send_native_notification", {{"input", c.input}}), true) << c.name;

  const auto history = s().dunst_history();
  ASSERT_EQ(history.size(), std::size(cases));
  const auto icon = s().root() / "data" / "icons" / "hicolor" / "32x32" / "apps" / "ovix-desktop.png";
  for (std::size_t i = 0; i < history.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& shown = history[i];
    EXPECT_EQ(drawn_text(shown.value("message", "")), cases[i].shown) << shown.dump();
    EXPECT_EQ(shown.value("appname", ""), "Ovix");
    EXPECT_EQ(shown.value("icon_path", ""), icon.string());
    // This session's rule for the program's desktop entry matched: the hint named it.
    EXPECT_EQ(shown.value("category", ""), "desktop entry ovix-desktop");
  }
}

// A service that reads no markup is given the text as typed; one that is gone says why in its own
// words; the service that takes the name next is asked afresh what it can show.
TEST_F(CommandsTest, EachServiceIsGivenTheBodyItShowsAsTypedAndOneThatIsGoneSaysWhy) {
  start({.with_service = true, .with_session_bus = true});
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "a < b"}, {"body", "<b>x</b> & y"}}}}), true);
  const auto sent = bus_calls_of("notifications");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("summary", ""), "a < b");
  EXPECT_EQ(sent[0].value("body", ""), "<b>x</b> & y");
  EXPECT_EQ(sent[0].value("app_name", ""), "Ovix");
  EXPECT_EQ(sent[0].value("app_icon", ""), "ovix-desktop");
  EXPECT_EQ(sent[0]["hints"].value("desktop-entry", ""), "ovix-desktop") << sent[0].dump();

  s().bus_stand_ins().stop();
  EXPECT_EQ(error_of("send_native_notification", {{"input", {{"title", "Anyone?"}}}}),
            "Notification failed: The name org.freedesktop.Notifications was not provided by any .service files");

  s().start_dunst();
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "Back"}, {"body", "<b>x</b> & y"}}}}), true);
  const auto history = s().dunst_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(drawn_text(history[0].value("message", "")), std::optional<std::string>("Back\n<b>x</b> & y"))
      << history[0].dump();
}

// While the service cannot answer, the program answers everything else; the notification gets the
// program's own text once its bound has passed, not the page's "no answer" of much later. A
// service that wakes up after that may still show it.
TEST_F(CommandsTest, AServiceThatHangsHoldsUpNothingAndTheNotificationSaysSo) {
  start({.with_service = true, .with_session_bus = true, .notifier = Session::Options::Notifier::Dunst});
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "Before"}}}}), true);
  ASSERT_TRUE(s().dunst().pause());
  s().eval("main",
           "(window.__late = 'waiting', window.__OVIX_IPC__.invoke('send_native_notification', "
           "{ input: { title: 'While it hangs' } }).then((v) => { window.__late = v; }, "
           "(e) => { window.__late = 'error: ' + ((e && e.message !== undefined) ? e.message : String(e)); }), true)");
  EXPECT_EQ(value_of("get_desktop_info").value("windowLabel", ""), "main");
  EXPECT_EQ(value_of("get_desktop_prefs").value("nativeNotifications", false), true);
  EXPECT_EQ(s().eval("main", "window.__late"), "waiting");

  ASSERT_TRUE(s().wait_for("main", "window.__late !== 'waiting'", 60s));
  EXPECT_EQ(s().eval("main", "window.__late"),
            "error: Notification failed: the notification service did not answer within 5 seconds");

  s().dunst().resume();
  EXPECT_EQ(value_of("send_native_notification", {{"input", {{"title", "After"}}}}), true);
  std::vector<std::string> titles;
  for (const auto& shown : s().dunst_history()) titles.push_back(shown.value("summary", ""));
  EXPECT_EQ(titles, (std::vector<std::string>{"Before", "While it hangs", "After"}));

  // A program that ends while a notification waits ends as it always does.
  ASSERT_TRUE(s().dunst().pause());
  s().eval("main",
           "(window.__OVIX_IPC__.invoke('send_native_notification', { input: { title: 'At the end' } })"
           ".catch(() => {}), true)");
  EXPECT_EQ(value_of("get_desktop_info").value("windowLabel", ""), "main");
  ASSERT_EQ(::kill(s().program().pid, SIGTERM), 0);
  EXPECT_EQ(s().program().wait(60s), 0) << s().program_log();
}

// GTK 3 has one dark-theme switch per application, which the pages see as their colour scheme;
// "system" goes back to what the desktop says (light on this bare display), not to the switch the
// program itself set.
TEST_F(CommandsTest, TheWindowThemeReachesThePagesAndSystemFollowsTheDesktop) {
  start({.with_service = true});
  const std::string dark = "matchMedia('(prefers-color-scheme: dark)').matches";
  ASSERT_EQ(s().eval("main", dark), false);
  EXPECT_EQ(value_of("set_window_theme", {{"theme", "dark"}}), Json());
  EXPECT_TRUE(s().wait_for("main", dark, 60s));
  EXPECT_EQ(value_of("set_window_theme", {{"theme", "system"}}), Json());
  EXPECT_TRUE(s().wait_for("main", "!" + dark, 60s));
  EXPECT_EQ(error_of("set_window_theme", {{"theme", "Dark"}}), "Theme must be 'light', 'dark', or 'system'.");
  EXPECT_EQ(s().eval("main", dark), false);
}

TEST_F(CommandsTest, RevealAndTheLogFolderGoToTheFileManagerService) {
  start({.with_service = true, .with_opener_stand_in = true, .with_session_bus = true});
  const auto file = s().root() / "home" / "March report.txt";
  std::ofstream(file) << "numbers\n";

  EXPECT_EQ(value_of("reveal_in_folder", {{"path", "  " + file.string() + "  "}}), Json());
  auto shown = bus_calls_of("file-manager");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].value("method", ""), "ShowItems");
  EXPECT_EQ(shown[0]["uris"], Json::array({file_uri(file)}));
  EXPECT_EQ(shown[0].value("startup_id", "?"), "");

  EXPECT_EQ(value_of("open_logs_folder"), Json());
  shown = bus_calls_of("file-manager");
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_EQ(shown[1]["uris"].size(), 1u);
  const std::string logs_uri = shown[1]["uris"][0];
  EXPECT_TRUE(logs_uri.starts_with(file_uri(s().root() / "state")) && logs_uri.ends_with("/logs")) << logs_uri;
  EXPECT_TRUE(fs::is_directory(logs_uri.substr(std::string("file://").size())));

  const auto missing = s().root() / "home" / "gone.txt";
  EXPECT_EQ(error_of("reveal_in_folder", {{"path", missing.string()}}),
            "Could not reveal file: " + missing.string() + " does not exist");
  EXPECT_EQ(error_of("reveal_in_folder", {{"path", " "}}), "File path is empty.");
  EXPECT_TRUE(s().opener_calls().empty());
}

TEST_F(CommandsTest, WithoutASessionBusRevealOpensTheFolderAndNotificationsSaySo) {
  start({.with_service = true, .with_opener_stand_in = true});
  const auto file = s().root() / "home" / "March report.txt";
  std::ofstream(file) << "numbers\n";
  EXPECT_EQ(value_of("reveal_in_folder", {{"path", file.string()}}), Json());
  ASSERT_TRUE(eventually([&] { return s().opener_calls().size() == 1; }));
  EXPECT_EQ(s().opener_calls()[0], Json::array({file_uri(s().root() / "home")}));

  EXPECT_EQ(error_of("send_native_notification", {{"input", {{"title", "Build done"}}}}),
            "Notification failed: there is no session bus to reach the notification service");
}

TEST_F(CommandsTest, OpenInBrowserOnTheOfflineStartPageReachesTheOpener) {
  start({.with_opener_stand_in = true});
  ASSERT_TRUE(s().wait_for("main", "document.getElementById('offline-panel').classList.contains('visible')", 60s));
  s().eval("main", "(document.getElementById('open-web').click(), true)");
  ASSERT_TRUE(eventually([&] { return s().opener_calls().size() == 1; }));
  EXPECT_EQ(s().opener_calls()[0], Json::array({origin() + "/"}));
}

}  // namespace
}  // namespace ovix::e2e
