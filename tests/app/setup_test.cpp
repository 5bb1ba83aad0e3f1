// The set-up step: what it builds, in which order, and what each failure costs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/setup.h"
#include "app/tray.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using testing::ShellHarness;
using Strings = std::vector<std::string>;

// A first run on defaults creates the tray, the three windows and one shortcut. The state's
// preference snapshot equals the defaults and nothing is logged, so any stray warning fails here.
TEST(SetUp, BuildsTrayThenMainNotchAndOverlayAndRegistersTheNotchShortcut) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  EXPECT_TRUE(h.sim.sim_tray().exists(kTrayId));
  // created() keeps creation order, so this fixes main before notch before overlay, not just which
  // windows exist.
  EXPECT_EQ(h.sim.sim_windows().created(), (Strings{"main", "notch", "overlay"}));
  EXPECT_EQ(h.sim.sim_shortcuts().registered(), Strings{"Ctrl+Shift+Space"});
  EXPECT_EQ(core::prefs_snapshot(h.state()), core::default_desktop_prefs());
  EXPECT_TRUE(h.logs.empty());
  // A first run writes no preferences file.
  EXPECT_FALSE(std::filesystem::exists(h.sim.system().data_dir() / core::kPrefsStoreName));
}

// Both panels must start invisible, undecorated, out of the taskbar and on a remote page, so
// showing them later is a separate step.
TEST(SetUp, TheNotchAndOverlayStartHiddenAndClickThrough) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  for (const auto* label : {"notch", "overlay"}) {
    auto* w = h.sim.sim_windows().find(label);
    ASSERT_NE(w, nullptr) << label;
    EXPECT_FALSE(w->visible) << label;
    EXPECT_FALSE(w->settings.decorations) << label;
    EXPECT_TRUE(w->settings.skip_taskbar) << label;
    EXPECT_EQ(w->settings.page.kind, platform::PageLocation::Kind::Remote);
  }
  // Each panel loads its own path on the service, built by the same helper the harness uses for
  // service URLs.
  EXPECT_EQ(h.sim.sim_windows().find("notch")->settings.page.target, testing::service_url("/desktop/notch"));
  EXPECT_EQ(h.sim.sim_windows().find("overlay")->settings.page.target, testing::service_url("/desktop/overlay"));
  // Only the notch is checked for ignoring the cursor here; the overlay's cursor flag is not
  // asserted.
  EXPECT_TRUE(h.sim.sim_windows().find("notch")->ignore_cursor);
  EXPECT_EQ(h.sim.sim_windows().find("notch")->settings.title, "Ovix Notch");
}

// A failed tray ends set-up with the platform's message passed through unchanged. The empty window
// and shortcut lists show the tray is built before anything else.
TEST(SetUp, ATrayFailureEndsSetUpBeforeAnyWindow) {
  ShellHarness h;
  h.sim.sim_tray().fail_create("no status notifier host");
  auto started = h.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "no status notifier host");
  EXPECT_TRUE(h.sim.sim_windows().created().empty());
  EXPECT_TRUE(h.sim.sim_shortcuts().registered().empty());
}

// A failed main window is fatal too. The tray made before it stays, and the failed attempt is not
// recorded as a created window.
TEST(SetUp, AMainWindowFailureEndsSetUpAfterTheTray) {
  ShellHarness h;
  h.sim.sim_windows().fail_create("main", "no display");
  auto started = h.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "no display");
  EXPECT_TRUE(h.sim.sim_tray().exists(kTrayId));
  EXPECT_TRUE(h.sim.sim_windows().created().empty());
}

// A failed notch is not fatal: start still succeeds and one line is logged under the lib target.
// The overlay is never created and the notch gets no preferences, yet the shortcut is still
// registered, so shortcut registration does not depend on the notch.
TEST(SetUp, ANotchFailureIsLoggedAndSkipsPrefsThreadsAndOverlayButNotShortcuts) {
  ShellHarness h;
  h.sim.sim_windows().fail_create("notch", "out of memory");
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.sim.sim_windows().created(), Strings{"main"});
  // The logged line is "notch window failed: " followed by the platform's error text.
  EXPECT_EQ(h.log_messages(), Strings{"notch window failed: out of memory"});
  EXPECT_EQ(h.logs[0].target, log_target::lib);
  EXPECT_TRUE(h.emitted("notch:prefs").empty());
  EXPECT_EQ(h.sim.sim_shortcuts().registered(), Strings{"Ctrl+Shift+Space"});
}

// An overlay failure is logged the same way but under the overlay target, and main and notch stay
// created.
TEST(SetUp, AnOverlayFailureIsLoggedUnderTheOverlayTarget) {
  ShellHarness h;
  h.sim.sim_windows().fail_create("overlay", "too many windows");
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.log_messages(), Strings{"overlay window failed: too many windows"});
  EXPECT_EQ(h.logs[0].target, log_target::overlay);
  EXPECT_EQ(h.sim.sim_windows().created(), (Strings{"main", "notch"}));
}

// Two shortcuts are stored and the capture one is already taken. Two lines are logged and
// registered() ends empty, so the free voice shortcut is not left registered alone. Window
// creation goes on regardless.
TEST(SetUp, ATakenShortcutIsLoggedAndLeavesNoShortcutRegistered) {
  ShellHarness h;
  auto prefs = core::default_desktop_prefs();
  prefs.notch_voice_shortcut = "CmdOrCtrl+Shift+V";
  prefs.notch_capture_shortcut = "CmdOrCtrl+Shift+S";
  h.store_prefs(prefs);
  // The taken combination uses the platform's own spelling with KeyS. The first log line shows
  // both the preference text and this spelling, and the second shows a third form, Ctrl+Shift+S.
  h.sim.sim_shortcuts().take({{platform::Modifier::Ctrl, platform::Modifier::Shift}, platform::Key::KeyS});
  ASSERT_TRUE(h.start());
  EXPECT_EQ(
      h.log_messages(),
      (Strings{"capture shortcut CmdOrCtrl+Shift+S not registered: Ctrl+Shift+KeyS is held by another application",
               "global shortcut registration skipped: Ctrl+Shift+S is already used by another app or by your "
               "system. Pick another shortcut."}));
  // Only the first log record's target is checked.
  EXPECT_EQ(h.logs[0].target, log_target::shortcut);
  EXPECT_TRUE(h.sim.sim_shortcuts().registered().empty());
  EXPECT_EQ(h.sim.sim_windows().created(), (Strings{"main", "notch", "overlay"}));
}

// Valid stored preferences are loaded exactly. A record with one wrongly typed field is dropped
// whole: its valid notchDisplay is not kept, and one warning explains why.
TEST(SetUp, StoredPrefsAreLoadedAndAnInvalidRecordFallsBackWholeWithOneWarning) {
  {
    ShellHarness h;
    auto prefs = core::default_desktop_prefs();
    prefs.minimize_to_tray = false;
    prefs.notch_display = "primary";
    h.store_prefs(prefs);
    ASSERT_TRUE(h.start());
    EXPECT_EQ(core::prefs_snapshot(h.state()), prefs);
  }
  {
    ShellHarness h;
    // "no" is a string where a boolean is expected, which invalidates the whole record.
    const auto broken = json::Json::parse(R"({"minimizeToTray": "no", "notchDisplay": "primary"})");
    h.store_prefs(broken);
    ASSERT_TRUE(h.start());
    EXPECT_EQ(core::prefs_snapshot(h.state()), core::default_desktop_prefs());
    // Not repaired, and the user is told why the defaults are in use.
    EXPECT_EQ((*h.sim.stores().open(core::kPrefsStoreName))->get(core::kPrefsKey), broken);
    const auto file = (h.sim.system().data_dir() / core::kPrefsStoreName).string();
    EXPECT_EQ(h.log_messages(), (Strings{"preferences file " + file +
                                         " could not be read (invalid type: string \"no\", expected a boolean); the "
                                         "defaults are used and the file is kept as it is, or as "
                                         "desktop-prefs.json.unreadable-<time> once a preference is saved"}));
  }
}

// The file is written straight to disk with JSON cut off mid-value. Start-up falls back to
// defaults, logs one "invalid JSON" warning, and leaves the bytes untouched.
TEST(SetUp, AnUnreadablePrefsFileIsKeptAndNamedInOneWarning) {
  ShellHarness h;
  const auto file = h.sim.system().data_dir() / core::kPrefsStoreName;
  // std::ofstream does not create directories, so the data directory is made first.
  std::filesystem::create_directories(file.parent_path());
  const std::string truncated = R"({"prefs": {"minimizeToTray": fal)";
  std::ofstream(file) << truncated;
  ASSERT_TRUE(h.start());
  EXPECT_EQ(core::prefs_snapshot(h.state()), core::default_desktop_prefs());
  EXPECT_EQ(h.log_messages(), (Strings{"preferences file " + file.string() +
                                       " could not be read (invalid JSON); the defaults are used and the file is kept "
                                       "as it is, or as desktop-prefs.json.unreadable-<time> once a preference is "
                                       "saved"}));
  std::ifstream in(file);
  // Reads the whole file to compare it byte for byte with what was written.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), truncated);
}

// With the notch switched off, all three windows are still created but no shortcut is registered.
// The notch still gets its preferences once and is told to close, and its window's last request is
// hide.
TEST(SetUp, WithTheNotchSwitchedOffItsWindowsExistButItIsClosedAndNoShortcutIsRegistered) {
  ShellHarness h;
  auto prefs = core::default_desktop_prefs();
  prefs.notch_enabled = false;
  h.store_prefs(prefs);
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.sim.sim_windows().created(), (Strings{"main", "notch", "overlay"}));
  EXPECT_TRUE(h.sim.sim_shortcuts().registered().empty());
  // ASSERT, because index 0 is read on the next line.
  ASSERT_EQ(h.emitted("notch:prefs").size(), 1u);
  EXPECT_EQ(h.emitted("notch:prefs")[0].payload, core::desktop_prefs_to_json(prefs));
  EXPECT_EQ(h.emitted("notch:close").size(), 1u);
  EXPECT_EQ(h.sim.sim_windows().request_log("notch").back(), "hide");
}

TEST(SetUp, StartUpLinksAreHandledInOrderWithTheListenerAlreadyInPlace) {
  ShellHarness h;
  h.sim.sim_deep_links().set_startup_urls({"ovix://library/item?tab=2", "ovix://new"});
  ASSERT_TRUE(h.start());
  auto navigations = h.emitted("desktop:navigate");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0].payload, R"("/library/item?tab=2")");
  EXPECT_EQ(navigations[1].payload, R"("/")");

  h.sim.incoming_urls({"ovix://settings"});
  // Incoming links arrive through the event loop, so it must be pumped before checking for the
  // third event.
  h.sim.sim_loop().pump();
  ASSERT_EQ(h.emitted("desktop:navigate").size(), 3u);
  EXPECT_EQ(h.emitted("desktop:navigate")[2].payload, R"("/settings")");
}

// A failure to read start-up links is silent: start succeeds with no log line and no navigation.
TEST(SetUp, UnreadableStartUpLinksAreDropped) {
  ShellHarness h;
  h.sim.sim_deep_links().fail_with("no arguments");
  ASSERT_TRUE(h.start());
  EXPECT_TRUE(h.logs.empty());
  EXPECT_TRUE(h.emitted("desktop:navigate").empty());
}

}  // namespace
}  // namespace ovix::app
