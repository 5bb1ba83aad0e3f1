/*
 * Checks how the command dispatcher reads arguments and answers, on a simulated platform. The
 * `CommandFixture` supplies `call`, which runs one command and returns its reply, or nothing when
 * the name is not handled. `describe` turns a reply into "json:…" or "error:…" text, so each case
 * compares exact strings built by the helpers below. A parameterised table covers missing, null
 * and wrong-typed keys, number ranges, array and object forms, and raw-bytes payloads. The other
 * tests cover unknown names, commands that never answer, desktop info and prefs, the refused
 * update, and the task runtime after shutdown.
 */
#include <gtest/gtest.h>

#include "core/build_info.h"
#include "core/prefs.h"
#include "commands/general_commands.h"
#include "core/task_runtime.h"
#include "config/url_rules.h"
#include "context/command_names.h"
#include "context/shell_commands.h"
#include "support.h"

namespace ovix::commands {
namespace {

using testing::CommandFixture;
using testing::describe;

// The text is parsed as-is, so non-object payloads such as "[true]" or "null" reach the command
// unchanged; this lets rows check how a command reads keys from a payload that is not a map.
platform::CommandPayload payload(const char* json_text) { return json::Json::parse(json_text); }
// A raw-bytes payload, the second payload kind. Its contents never matter: rows only check which
// commands refuse bytes and which ignore them.
platform::CommandPayload bytes() { return platform::Bytes{1, 2, 3}; }

// The prefix every argument failure shares. For example, key "open", command "notch_set_open" and
// reason "r" give "error:invalid args `open` for command `notch_set_open`: r".
std::string args_error(const char* key, const char* command, const std::string& reason) {
  return std::string("error:invalid args `") + key + "` for command `" + command + "`: " + reason;
}
// The reason repeats the command and the key, so missing("open", "notch_set_open") ends with
// "command notch_set_open missing required key open".
std::string missing(const char* key, const char* command) {
  return args_error(key, command, std::string("command ") + command + " missing required key " + key);
}
// The reply expected when a command reads a named key but the call carried bytes instead of a JSON
// value.
std::string bytes_used(const char* key, const char* command) {
  return args_error(key, command,
                    std::string("command ") + command + " expected a value for key " + key +
                        " but the IPC call used a bytes payload");
}

// One table case: the command name, the payload sent, and the full described reply expected,
// either an error text or a JSON body.
struct Row {
  const char* command;
  platform::CommandPayload payload;
  std::string reply;
};

// Combines the fixture's dispatcher and app with gtest's parameter access, so each Row runs as its
// own test.
class CommandTable : public CommandFixture, public ::testing::WithParamInterface<Row> {};

// `call` returns an empty optional for names the dispatcher does not handle. The ASSERT stops the
// case before `*reply` would dereference that empty value.
TEST_P(CommandTable, RepliesExactly) {
  const Row& row = GetParam();
  auto reply = call(row.command, row.payload);
  ASSERT_TRUE(reply.has_value()) << row.command << " was not handled";
  EXPECT_EQ(describe(*reply), row.reply) << row.command;
}

// Some rows trace edge rules. "[true]" counts as a missing key, like "{}". For counts, 4294967295
// passes but 4294967296 and -1 fail, and 3.0 is refused as floating point even though it is whole.
// A rect may be a map or a 4-element array. Unknown prefs keys are dropped, so {"unknown":1} saves
// the defaults.
INSTANTIATE_TEST_SUITE_P(
    ArgumentReading, CommandTable,
    ::testing::Values(
        // Missing key, null, wrong type.
        Row{"notch_set_open", payload("{}"), missing("open", "notch_set_open")},
        Row{"notch_set_open", payload("[true]"), missing("open", "notch_set_open")},
        Row{"notch_set_open", payload(R"({"open":1})"),
            args_error("open", "notch_set_open", "invalid type: integer `1`, expected a boolean")},
        Row{"notch_set_open", payload(R"({"open":null})"),
            args_error("open", "notch_set_open", "invalid type: unit value, expected a boolean")},
        Row{"notch_set_open", payload(R"({"open":true})"), "json:null"},
        Row{"notch_capture_escape", payload(R"({"capture":"true"})"),
            args_error("capture", "notch_capture_escape", R"(invalid type: string "true", expected a boolean)")},
        Row{"notch_pause_shortcuts", payload(R"({"paused":false})"), "json:null"},
        Row{"reveal_in_folder", payload(R"({"path":null})"),
            args_error("path", "reveal_in_folder", "invalid type: unit value, expected a string")},
        Row{"reveal_in_folder", payload(R"({"path":"  /tmp/a "})"), "json:null"},
        Row{"set_window_theme", payload(R"({"theme":["dark"]})"),
            args_error("theme", "set_window_theme", "invalid type: sequence, expected a string")},
        Row{"open_external_url", payload(R"({"url":{}})"),
            args_error("url", "open_external_url", "invalid type: map, expected a string")},
        Row{"notch_open_in_app", payload("{}"), missing("path", "notch_open_in_app")},
        Row{"notch_open_privacy_settings", payload("{}"), missing("kind", "notch_open_privacy_settings")},
        Row{"notch_open_privacy_settings", payload(R"({"kind":"microphone"})"),
            "error:There is no settings page for that here."},
        Row{"complete_manual_desktop_auth", payload(R"({"code":7})"),
            args_error("code", "complete_manual_desktop_auth", "invalid type: integer `7`, expected a string")},
        // Optional text: absent and null are none (the window shell is not lent to these tests).
        Row{"open_new_window", payload("{}"), "error:the window shell is not ready"},
        Row{"open_new_window", payload(R"({"path":null})"), "error:the window shell is not ready"},
        Row{"open_new_window", payload("null"), "error:the window shell is not ready"},
        Row{"open_new_window", payload(R"({"path":5})"),
            args_error("path", "open_new_window", "invalid type: integer `5`, expected a string")},
        // The u32 range.
        Row{"set_badge_count", payload(R"({"count":1000})"), "json:null"},
        Row{"set_badge_count", payload(R"({"count":0})"), "json:null"},
        Row{"set_badge_count", payload(R"({"count":4294967295})"), "json:null"},
        Row{"set_badge_count", payload(R"({"count":-1})"),
            args_error("count", "set_badge_count", "invalid value: integer `-1`, expected u32")},
        Row{"set_badge_count", payload(R"({"count":4294967296})"),
            args_error("count", "set_badge_count", "invalid value: integer `4294967296`, expected u32")},
        Row{"set_badge_count", payload(R"({"count":2.5})"),
            args_error("count", "set_badge_count", "invalid type: floating point `2.5`, expected u32")},
        Row{"set_badge_count", payload(R"({"count":3.0})"),
            args_error("count", "set_badge_count", "invalid type: floating point `3.0`, expected u32")},
        Row{"set_badge_count", payload(R"({"count":"3"})"),
            args_error("count", "set_badge_count", R"(invalid type: string "3", expected u32)")},
        Row{"set_badge_count", payload("{}"), missing("count", "set_badge_count")},
        // Rectangles, array and object forms.
        Row{"notch_set_hit_rect", payload(R"({"rect":{"x":10,"y":0,"width":300.5,"height":44}})"), "json:null"},
        Row{"notch_set_hit_rect", payload(R"({"rect":[0,0,10,10]})"), "json:null"},
        Row{"notch_set_hit_rect", payload(R"({"rect":null})"),
            args_error("rect", "notch_set_hit_rect", "invalid type: unit value, expected struct HitRect")},
        Row{"notch_set_hit_rect", payload(R"({"rect":{"x":10,"y":0,"width":300.5}})"),
            args_error("rect", "notch_set_hit_rect", "missing field `height`")},
        Row{"notch_set_hit_rect", payload(R"({"rect":[1,2,3]})"),
            args_error("rect", "notch_set_hit_rect", "invalid length 3, expected struct HitRect with 4 elements")},
        Row{"notch_set_hit_rect", payload("{}"), missing("rect", "notch_set_hit_rect")},
        Row{"overlay_finish_area", payload(R"({"area":[0.1,0.2,0.5,0.5]})"), "json:null"},
        Row{"overlay_finish_area", payload(R"({"area":[0.1,0.2,0.5,0.5,0.5]})"),
            args_error("area", "overlay_finish_area", "invalid length 5, expected fewer elements in array")},
        Row{"overlay_finish_area", payload(R"({"area":{"x":"0"}})"),
            args_error("area", "overlay_finish_area", R"(invalid type: string "0", expected f64)")},
        Row{"overlay_finish_area", payload(R"({"area":1})"),
            args_error("area", "overlay_finish_area", "invalid type: integer `1`, expected struct AreaFraction")},
        // Notification input forms.
        Row{"send_native_notification", payload(R"({"input":{"title":"Hi"}})"), "json:true"},
        Row{"send_native_notification", payload(R"({"input":["Hi",null]})"), "json:true"},
        Row{"send_native_notification", payload(R"({"input":["Hi"]})"),
            args_error("input", "send_native_notification",
                       "invalid length 1, expected struct NativeNotificationInput with 2 elements")},
        Row{"send_native_notification", payload(R"({"input":{"body":"b"}})"),
            args_error("input", "send_native_notification", "missing field `title`")},
        Row{"send_native_notification", payload(R"({"input":"Hi"})"),
            args_error("input", "send_native_notification",
                       R"(invalid type: string "Hi", expected struct NativeNotificationInput)")},
        // Preferences, read by the record reader of the preferences.
        Row{"set_desktop_prefs", payload(R"({"prefs":{"launchAtLogin":"yes"}})"),
            args_error("prefs", "set_desktop_prefs", R"(invalid type: string "yes", expected a boolean)")},
        Row{"set_desktop_prefs", payload(R"({"prefs":5})"),
            args_error("prefs", "set_desktop_prefs", "invalid type: integer `5`, expected struct DesktopPrefs")},
        Row{"set_desktop_prefs", payload(R"({"prefs":{"unknown":1}})"),
            "json:" + core::desktop_prefs_to_json(core::default_desktop_prefs())},
        Row{"set_desktop_prefs", payload("{}"), missing("prefs", "set_desktop_prefs")},
        // A raw-bytes payload fails wherever a payload key is read, optional ones included...
        Row{"open_external_url", bytes(), bytes_used("url", "open_external_url")},
        Row{"open_new_window", bytes(), bytes_used("path", "open_new_window")},
        Row{"set_desktop_prefs", bytes(), bytes_used("prefs", "set_desktop_prefs")},
        Row{"notch_capture_screenshot", bytes(), bytes_used("mode", "notch_capture_screenshot")},
        // ...and is accepted by commands that read only the application and the window.
        Row{"notch_focus", bytes(), "json:null"},
        Row{"check_for_update", bytes(),
            R"(json:{"available":false,"currentVersion":"0.1.0","version":null,"notes":null,"pubDate":null,"configured":false})"},
        // Argument failures of a command that waits come from its task.
        Row{"notch_capture_screenshot", payload(R"({"mode":5})"),
            args_error("mode", "notch_capture_screenshot", "invalid type: integer `5`, expected a string")},
        // The update commands with updates switched off.
        Row{"check_for_update", payload("{}"),
            R"(json:{"available":false,"currentVersion":"0.1.0","version":null,"notes":null,"pubDate":null,"configured":false})"},
        Row{"install_update", payload("{}"), "error:Auto-updates are only enabled in signed release builds."}));

// Each name differs from a real command only by case, a trailing space, a missing or extra
// character, or a plugin prefix. None may be claimed, so another handler can still take it.
TEST_F(CommandFixture, NamesOutsideTheTableAreNotHandledAndNotAnswered) {
  for (const char* name : {"Notch_focus", "notch_focus ", "notch_focu", "", "boot", "notch_open_privacy_settings_",
                           "plugin:window|internal_toggle_maximize", "plugin:window|Show", "plugin:webview|show",
                           "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}) {
    testing::ReplyBox box;
    auto responder = box.responder(name);
    // Every request carries an empty object payload and the same window triple; only the name
    // changes from one iteration to the next.
    platform::CommandRequest request{name, json::Json::object(), {"main", "main", "https://ovix.app"}};
    // A false return means the dispatcher declined the name. The next check shows that it also
    // left the responder untouched.
    EXPECT_FALSE(invoke_handler(app_, std::move(request), responder, environment_)) << name;
    EXPECT_FALSE(responder.answered()) << name;
  }
  // `command_runs` is falsy for unknown names and otherwise tells where a command runs. Commands
  // that wait run as a Task, while overlay_frozen_image runs on the MainThread.
  EXPECT_FALSE(command_runs("Notch_focus"));
  EXPECT_EQ(command_runs("boot_connect"), CommandRuns::Task);
  EXPECT_EQ(command_runs("notch_capture_screenshot"), CommandRuns::Task);
  EXPECT_EQ(command_runs("check_for_update"), CommandRuns::Task);
  EXPECT_EQ(command_runs("install_update"), CommandRuns::Task);
  EXPECT_EQ(command_runs("overlay_frozen_image"), CommandRuns::MainThread);
}

// An adapter that returns without answering leaves the page to the responder's last-resort text;
// every command of the table answers for itself, also when its arguments are missing.
TEST_F(CommandFixture, EveryCommandOfTheTableAnswersForItself) {
  // The two name lists are joined, so both the program's own commands and the granted shell
  // commands are checked.
  std::vector<std::string_view> names(OWN_COMMAND_NAMES.begin(), OWN_COMMAND_NAMES.end());
  names.insert(names.end(), GRANTED_SHELL_COMMANDS.begin(), GRANTED_SHELL_COMMANDS.end());
  for (std::string_view name : names) {
    // An empty object means every required key is missing, so commands with arguments take their
    // missing-key path here.
    auto reply = call(std::string(name), json::Json::object());
    ASSERT_TRUE(reply.has_value()) << name;
    // "ended without a reply" belongs to the responder's last-resort text. Its absence shows that
    // the command's own adapter answered.
    EXPECT_EQ(reply->text.find("ended without a reply"), std::string::npos) << name << ": " << reply->text;
  }
}

// `get_desktop_info` builds its reply from the calling window and fixed build facts, so the whole
// JSON text can be compared.
TEST_F(CommandFixture, DesktopInfoCarriesTheCallingWindowAndTheServiceOrigin) {
  std::string origin(config::PRODUCTION_ORIGIN);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  for (const char* label : {"notch", "main", "window-2"}) {
    // The bytes payload is accepted because this command reads no keys. The third argument is the
    // calling window's label, which comes back as windowLabel.
    auto reply = call("get_desktop_info", bytes(), label);
    ASSERT_TRUE(reply);
    EXPECT_EQ(describe(*reply), "json:{\"version\":\"0.1.0\",\"os\":\"windows\",\"arch\":\"" +
                                    std::string(core::host_arch_word()) + "\",\"appOrigin\":\"" + origin +
                                    "\",\"isDev\":false,\"windowLabel\":\"" + label + "\"}");
  }
}

// Checks that prefs are read from the live shared record, and that defaults are returned once its
// lock is poisoned.
TEST_F(CommandFixture, DesktopPrefsAreTheLiveCopyAndTheDefaultsWhenTheLockIsPoisoned) {
  auto reply = call("get_desktop_prefs", json::Json::object());
  ASSERT_TRUE(reply);
  EXPECT_EQ(describe(*reply), "json:" + core::desktop_prefs_to_json(core::default_desktop_prefs()));

  core::DesktopPrefs changed;
  changed.notch_shortcut = "Alt+Space";
  changed.launch_at_login = true;
  // The record is sent as the JSON value that the prefs reader accepts. The reply echoes the
  // record as it was stored.
  reply = call("set_desktop_prefs", json::Json{{"prefs", core::desktop_prefs_to_value(changed)}});
  ASSERT_TRUE(reply);
  ASSERT_EQ(describe(*reply), "json:" + core::desktop_prefs_to_json(changed));
  // A later read returns the changed record, which shows the set went into the shared live copy
  // and not into a temporary one.
  reply = call("get_desktop_prefs", json::Json::object());
  EXPECT_EQ(describe(*reply), "json:" + core::desktop_prefs_to_json(changed));

  // After `poison()`, reads fall back to `default_desktop_prefs()` instead of reporting an error.
  core::app_state(app_).desktop_prefs.poison();
  reply = call("get_desktop_prefs", json::Json::object());
  EXPECT_EQ(describe(*reply), "json:" + core::desktop_prefs_to_json(core::default_desktop_prefs()));
}

// The refusal must have no delayed effects: no events, no quitting flag and no exit request.
TEST_F(CommandFixture, InstallUpdateRefusesWithoutTouchingAnything) {
  auto reply = call("install_update", json::Json::object());
  ASSERT_TRUE(reply);
  EXPECT_EQ(describe(*reply), "error:Auto-updates are only enabled in signed release builds.");
  // Running the simulated loop's queued work lets any deferred action from the command take effect
  // before the checks.
  platform_.sim_loop().pump();
  EXPECT_TRUE(platform_.sim_events().emitted().empty());
  EXPECT_FALSE(core::app_state(app_).quitting.load());
  EXPECT_TRUE(platform_.sim_loop().exit_requests().empty());
}

// The commands that wait run on the application's runtime, made by the first of them; once the
// program has shut down, a command that would wait is refused instead of starting a thread.
TEST(ApplicationRuntime, RunsWaitingCommandsUntilTheProgramShutsDown) {
  // A fresh platform and app are built outside the fixture, so the task runtime does not exist
  // yet; the first waiting command creates it.
  platform::sim::SimPlatform platform;
  core::App app(platform, nullptr, "0.1.0");
  testing::ReplyBox before;
  // The shim only reports that the name was handled. The reply comes later from the task, so
  // `wait_for(1)` blocks until one answer arrives.
  ASSERT_TRUE(invoke_handler_shim(app, {"check_for_update", json::Json::object(), {"main", "main", "x"}},
                                  before.responder("check_for_update")));
  const auto answered = before.wait_for(1);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].reply.kind, platform::CommandReply::Kind::JsonBody);

  // After shutdown, the same command is still claimed (true), but its task is cancelled and never
  // run. The reply is the cancellation error, and no thread is started.
  app.shut_down();
  testing::ReplyBox after;
  ASSERT_TRUE(invoke_handler_shim(app, {"check_for_update", json::Json::object(), {"main", "main", "x"}},
                                  after.responder("check_for_update")));
  const auto refused = after.wait_for(1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].reply.kind, platform::CommandReply::Kind::ErrorText);
  EXPECT_EQ(refused[0].reply.text, "task 0 was cancelled");
}

}  // namespace
}  // namespace ovix::commands
