// Saving the preferences in the assembled program on the sim backend: what is asked of launch at
// login, the global shortcuts, the store and the notch, in which order, and what the reply,
// `get_desktop_prefs` and the file on disk say afterwards, failures of each facility included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/shell_harness.h"
#include "core/prefs.h"
#include "core/state.h"
#include "support.h"

namespace ovix::commands {
namespace {

namespace fs = std::filesystem;
using app::testing::ShellHarness;
using testing::describe;
using Strings = std::vector<std::string>;

const char* const kConflictText = "Alt+Space is already used by another app or by your system. Pick another shortcut.";

class SavingPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every call to launch at login and to the shortcuts, in one line, with the shortcut the live
    // record names at that moment: reading it there also proves the preferences lock is free.
    h_.sim.sim_autostart().set_call_observer(
        [this](const std::string& call) { calls_.push_back("autostart " + call); });
    h_.sim.sim_shortcuts().set_call_observer([this](const std::string& call) {
      calls_.push_back("shortcut " + call);
      live_during_registration_.push_back(core::prefs_snapshot(h_.state()).notch_shortcut);
      file_during_registration_.push_back(fs::exists(prefs_file()));
    });
  }

  void start() {
    ASSERT_TRUE(h_.start());
    calls_.clear();
    live_during_registration_.clear();
    file_during_registration_.clear();
  }

  std::string save(const json::Json& prefs) {
    auto reply = app::testing::invoke_from_service(h_, "main", "set_desktop_prefs", json::Json{{"prefs", prefs}});
    return reply ? describe(*reply) : "<no reply>";
  }
  std::string save(const core::DesktopPrefs& prefs) { return save(core::desktop_prefs_to_value(prefs)); }

  std::string current() {
    auto reply = app::testing::invoke_from_service(h_, "main", "get_desktop_prefs");
    return reply ? describe(*reply) : "<no reply>";
  }

  std::string pause(bool paused) {
    auto reply = app::testing::invoke_from_service(h_, "main", "notch_pause_shortcuts", json::Json{{"paused", paused}});
    return reply ? describe(*reply) : "<no reply>";
  }

  fs::path prefs_file() { return h_.sim.system().data_dir() / core::kPrefsStoreName; }

  // The record under "prefs" in the file on disk, or none.
  std::optional<json::Json> saved() {
    std::ifstream in(prefs_file());
    if (!in) return std::nullopt;
    auto file = json::Json::parse(in, nullptr, false);
    if (file.is_discarded() || !file.contains("prefs")) return std::nullopt;
    return file["prefs"];
  }

  // Where the first emission of `event` stands among all emissions, or -1.
  std::ptrdiff_t emitted_at(const std::string& event) {
    const auto& all = h_.sim.sim_events().emitted();
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.event == event; });
    return it == all.end() ? -1 : it - all.begin();
  }

  std::vector<LogRecord> warnings_of(std::string_view target) {
    std::vector<LogRecord> out;
    for (const auto& r : h_.logs) {
      if (r.target == target && r.level == LogLevel::Warning) out.push_back(r);
    }
    return out;
  }

  // Every log line so far, whether a warning, and its target.
  Strings logged() {
    Strings out;
    for (const auto& r : h_.logs) {
      out.push_back((r.level == LogLevel::Warning ? "warning " : "other ") + r.target + ": " + r.message);
    }
    return out;
  }

  std::ptrdiff_t position(const std::string& call) {
    auto it = std::find(calls_.begin(), calls_.end(), call);
    return it == calls_.end() ? -1 : it - calls_.begin();
  }

  ShellHarness h_;
  Strings calls_;
  Strings live_during_registration_;
  std::vector<bool> file_during_registration_;
};

TEST_F(SavingPrefs, AppliesEachPartInOrderThenSavesTheRecordAsRead) {
  start();
  h_.sim.sim_events().clear();
  auto sent = core::desktop_prefs_to_value(core::default_desktop_prefs());
  sent["launchAtLogin"] = true;
  sent["notchShortcut"] = "Alt+Space";
  sent["notchSounds"] = false;
  sent["somethingNew"] = 42;  // not part of the record
  sent.erase("notchWidth");   // takes its default
  auto expected = core::default_desktop_prefs();
  expected.launch_at_login = true;
  expected.notch_shortcut = "Alt+Space";
  expected.notch_sounds = false;

  EXPECT_EQ(save(sent), "json:" + core::desktop_prefs_to_json(expected));

  // Launch at login first, then the shortcuts; while they register, neither the file nor the
  // live record has changed.
  ASSERT_EQ(position("autostart enable"), 0);
  EXPECT_GT(position("shortcut register Alt+Space"), 0);
  EXPECT_EQ(h_.sim.sim_shortcuts().registered(), Strings{"Alt+Space"});
  EXPECT_TRUE(h_.sim.sim_autostart().enabled());
  for (const auto& live : live_during_registration_) EXPECT_EQ(live, "CmdOrCtrl+Shift+Space");
  for (bool existed : file_during_registration_) EXPECT_FALSE(existed);

  // Then the file (announced as it is set), then the notch hears the new record.
  EXPECT_EQ(saved(), core::desktop_prefs_to_value(expected));
  EXPECT_EQ(saved()->dump().find("somethingNew"), std::string::npos);
  ASSERT_GE(emitted_at("store://change"), 0);
  EXPECT_GT(emitted_at("notch:prefs"), emitted_at("store://change"));
  EXPECT_EQ(h_.emitted("notch:prefs").front().payload, core::desktop_prefs_to_json(expected));
  EXPECT_EQ(current(), "json:" + core::desktop_prefs_to_json(expected));
  EXPECT_TRUE(h_.logs.empty());
}

TEST_F(SavingPrefs, TheSameRecordAgainIsSavedAndAppliedButAsksNoFacility) {
  start();
  h_.sim.sim_events().clear();
  const auto prefs = core::default_desktop_prefs();
  EXPECT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(prefs));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(saved(), core::desktop_prefs_to_value(prefs));
  ASSERT_GE(emitted_at("store://change"), 0);
  EXPECT_GT(emitted_at("notch:prefs"), emitted_at("store://change"));
}

TEST_F(SavingPrefs, ShortcutsAreRegisteredOnlyWhenTheSetTheyMakeChanges) {
  start();
  auto prefs = core::default_desktop_prefs();

  // Letter case counts.
  prefs.notch_shortcut = "CmdOrCtrl+Shift+space";
  ASSERT_EQ(save(prefs).rfind("json:", 0), 0u);
  EXPECT_GE(position("shortcut register Ctrl+Shift+Space"), 0);

  // Switching the notch off empties the set: registration runs and leaves nothing registered.
  calls_.clear();
  prefs.notch_enabled = false;
  ASSERT_EQ(save(prefs).rfind("json:", 0), 0u);
  EXPECT_FALSE(calls_.empty());
  EXPECT_TRUE(h_.sim.sim_shortcuts().registered().empty());

  // With the notch off, another text makes the same empty set: nothing is asked.
  calls_.clear();
  prefs.notch_shortcut = "Alt+Q";
  prefs.notch_voice_shortcut = "Alt+W";
  ASSERT_EQ(save(prefs).rfind("json:", 0), 0u);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(core::prefs_snapshot(h_.state()).notch_shortcut, "Alt+Q");

  // A flag the shell does not act on asks nothing either.
  prefs.notch_show_jobs = false;
  ASSERT_EQ(save(prefs).rfind("json:", 0), 0u);
  EXPECT_TRUE(calls_.empty());
}

// A shortcut another application holds: the reply is the registration's text and everything is
// as before, the launch-at-login entry that this save had made included.
TEST_F(SavingPrefs, AShortcutConflictLeavesEverythingAsItWas) {
  start();
  const auto before = current();
  h_.sim.sim_events().clear();
  h_.sim.sim_shortcuts().take({{platform::Modifier::Alt}, platform::Key::Space});
  auto prefs = core::default_desktop_prefs();
  prefs.launch_at_login = true;
  prefs.notch_shortcut = "Alt+Space";

  EXPECT_EQ(save(prefs), std::string("error:") + kConflictText);

  ASSERT_EQ(position("autostart enable"), 0);
  ASSERT_GT(position("shortcut register Alt+Space (refused)"), 0);
  EXPECT_GT(position("shortcut register Ctrl+Shift+Space"), position("shortcut register Alt+Space (refused)"));
  EXPECT_EQ(calls_.back(), "autostart disable");
  EXPECT_FALSE(h_.sim.sim_autostart().enabled());
  EXPECT_EQ(h_.sim.sim_shortcuts().registered(), Strings{"Ctrl+Shift+Space"});
  EXPECT_EQ(current(), before);
  EXPECT_FALSE(fs::exists(prefs_file()));
  EXPECT_TRUE(h_.sim.sim_events().emitted().empty());

  // The flag did not change for the program, so the next save asks launch at login nothing.
  calls_.clear();
  prefs.notch_shortcut = "Alt+S";
  prefs.launch_at_login = false;
  ASSERT_EQ(save(prefs).rfind("json:", 0), 0u);
  EXPECT_EQ(position("autostart enable"), -1);
  EXPECT_EQ(position("autostart disable"), -1);
}

// A set that could never be registered is refused while the shortcuts are paused exactly as it is
// outside the pause: taken while paused, it would fail when the pause ends and leave no key
// working until the next save.
TEST_F(SavingPrefs, WhilePausedASetThatCouldNeverRegisterIsRefusedAsOutsideThePause) {
  struct Case {
    const char* notch;
    const char* voice;
    const char* refused;
  };
  const Case cases[] = {
      {"Q", "", "Q"},
      {"CmdOrCtrl+Alt+N", "Shift+V", "Shift+V"},
      {"Ctrl+Shift+Nope", "", "Ctrl+Shift+Nope"},
  };
  start();
  const auto before = current();
  for (const auto& c : cases) {
    auto prefs = core::default_desktop_prefs();
    prefs.launch_at_login = true;
    prefs.notch_shortcut = c.notch;
    prefs.notch_voice_shortcut = c.voice;
    const std::string refused =
        std::string("error:") + c.refused + " is already used by another app or by your system. Pick another shortcut.";

    h_.logs.clear();
    ASSERT_EQ(save(prefs), refused) << c.notch;
    const auto logged_outside = logged();
    ASSERT_EQ(logged_outside.size(), 1u) << c.notch;

    ASSERT_EQ(pause(true), "json:null");
    h_.logs.clear();
    h_.sim.sim_events().clear();
    calls_.clear();
    EXPECT_EQ(save(prefs), refused) << c.notch;
    EXPECT_EQ(logged(), logged_outside) << c.notch;
    // The entry made for this save is taken back, and the pause registers nothing.
    EXPECT_EQ(calls_, (Strings{"autostart enable", "autostart disable"})) << c.notch;
    EXPECT_FALSE(h_.sim.sim_autostart().enabled());
    EXPECT_EQ(current(), before) << c.notch;
    EXPECT_FALSE(fs::exists(prefs_file()));
    EXPECT_TRUE(h_.sim.sim_events().emitted().empty());

    // The end of the pause brings back the set that was saved before.
    calls_.clear();
    EXPECT_EQ(pause(false), "json:null");
    EXPECT_EQ(calls_, Strings{"shortcut register Ctrl+Shift+Space"}) << c.notch;
  }
}

// While paused a set that can be registered is taken as it is: saved, and registered when the pause
// ends. A lone key that never types stays one the user may pick.
TEST_F(SavingPrefs, WhilePausedAChangedSetIsSavedAndRegisteredWhenThePauseEnds) {
  start();
  ASSERT_EQ(pause(true), "json:null");
  calls_.clear();
  auto prefs = core::default_desktop_prefs();
  prefs.notch_shortcut = "Alt+Space";
  prefs.notch_capture_shortcut = "F9";

  EXPECT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(prefs));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(saved(), core::desktop_prefs_to_value(prefs));
  EXPECT_EQ(current(), "json:" + core::desktop_prefs_to_json(prefs));

  EXPECT_EQ(pause(false), "json:null");
  EXPECT_EQ(calls_, (Strings{"shortcut register Alt+Space", "shortcut register F9"}));
  EXPECT_EQ(h_.sim.sim_shortcuts().registered(), (Strings{"Alt+Space", "F9"}));
  EXPECT_TRUE(h_.logs.empty());
}

// Launch at login that cannot be changed: logged, and the record keeps what the system has, in
// the reply, the file and the live record alike.
TEST_F(SavingPrefs, AFailedAutostartToggleKeepsTheStateTheSystemHas) {
  start();
  auto prefs = core::default_desktop_prefs();
  prefs.launch_at_login = true;
  ASSERT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(prefs));
  ASSERT_TRUE(h_.sim.sim_autostart().enabled());

  // Turning it off fails: the entry is still there, so the record still says on.
  h_.sim.sim_autostart().fail_with("cannot remove the start entry");
  prefs.launch_at_login = false;
  prefs.notch_sounds = false;
  auto kept = prefs;
  kept.launch_at_login = true;
  EXPECT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(kept));
  EXPECT_EQ(current(), "json:" + core::desktop_prefs_to_json(kept));
  EXPECT_EQ(saved(), core::desktop_prefs_to_value(kept));
  auto warnings = warnings_of(log_target::commands);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "autostart toggle failed: cannot remove the start entry");

  // When the entry's state cannot even be read, the record keeps the flag it had.
  h_.sim.sim_autostart().fail_reading_with("unreadable");
  EXPECT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(kept));
  EXPECT_EQ(warnings_of(log_target::commands).size(), 2u);
}

// A data folder that cannot be written: a warning, and the save otherwise succeeds for this run.
TEST_F(SavingPrefs, AFailedStoreSaveIsLoggedAndTheRunGoesOnWithTheNewRecord) {
  std::ofstream(h_.sim.system().data_dir()) << "a file where the data folder belongs\n";
  start();
  h_.sim.sim_events().clear();
  auto prefs = core::default_desktop_prefs();
  prefs.notch_hide_from_capture = true;
  EXPECT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(prefs));
  EXPECT_EQ(current(), "json:" + core::desktop_prefs_to_json(prefs));
  EXPECT_EQ(h_.emitted("notch:prefs").size(), 1u);
  EXPECT_TRUE(h_.sim.sim_windows().find("notch")->content_protected);
  auto warnings = warnings_of(log_target::commands);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message.rfind("desktop prefs not saved: ", 0), 0u) << warnings[0].message;
  EXPECT_TRUE(fs::is_regular_file(h_.sim.system().data_dir()));
}

TEST_F(SavingPrefs, ARecordThatCannotBeReadChangesNothing) {
  start();
  EXPECT_EQ(
      save(json::Json{{"launchAtLogin", "yes"}}),
      "error:invalid args `prefs` for command `set_desktop_prefs`: invalid type: string \"yes\", expected a boolean");
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(fs::exists(prefs_file()));
}

// A stored record with one field of a wrong type: the defaults are used, but the user's other
// settings in the file are not lost to the first save.
TEST_F(SavingPrefs, AStoredRecordOfAWrongTypeIsKeptAsideByTheFirstSave) {
  const std::string original =
      R"({"prefs": {"minimizeToTray": false, "notchDisplay": "primary", "notchSounds": "loud"}, "other": 7})";
  fs::create_directories(prefs_file().parent_path());
  std::ofstream(prefs_file(), std::ios::binary) << original;
  start();
  EXPECT_EQ(current(), "json:" + core::desktop_prefs_to_json(core::default_desktop_prefs()));
  ASSERT_EQ(h_.logs.size(), 1u);
  EXPECT_NE(h_.logs[0].message.find("desktop-prefs.json.unreadable-<time>"), std::string::npos) << h_.logs[0].message;

  // An exit without a save leaves the file as it is.
  h_.sim.stores().save_all_at_exit();
  std::ifstream before(prefs_file(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), original);

  auto prefs = core::default_desktop_prefs();
  prefs.notch_sounds = false;
  EXPECT_EQ(save(prefs), "json:" + core::desktop_prefs_to_json(prefs));
  EXPECT_EQ(saved(), core::desktop_prefs_to_value(prefs));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(prefs_file().parent_path())) {
    if (entry.path().filename().string().rfind("desktop-prefs.json.unreadable-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream kept(aside[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), original);
}

}  // namespace
}  // namespace ovix::commands
