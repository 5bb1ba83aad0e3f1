// The preference shortcuts, the talk and capture keys and Escape as the whole program runs them
// on the sim: registered at set-up from the stored preferences, pressed and released on the sim's
// keyboard with the sim's clock, paused and captured by the pages' commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/shell_harness.h"
#include "shortcut/parse.h"

namespace ovix::shortcut {
namespace {

using app::testing::ShellHarness;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Parses the test's own key text, throwing the parse error so that a typo in a test fails loudly
// instead of pressing a key nobody registered.
platform::Accelerator keys(std::string_view text) {
  auto parsed = parse_shortcut(text);
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

// The program started with these shortcuts in its stored preferences.
struct Program {
  // Stores the preferences before the test calls h.start(), so registration at start-up reads
  // them; the defaults give a single notch key and no talk or capture key.
  explicit Program(std::string notch = "CmdOrCtrl+Shift+Space", std::string voice = "", std::string capture = "",
                   bool enabled = true) {
    auto prefs = core::default_desktop_prefs();
    prefs.notch_shortcut = std::move(notch);
    prefs.notch_voice_shortcut = std::move(voice);
    prefs.notch_capture_shortcut = std::move(capture);
    prefs.notch_enabled = enabled;
    h.store_prefs(prefs);
  }

  // A page's command as the window `label` shows a service page.
  std::string invoke(const std::string& label, const std::string& command, json::Json args) {
    // Folds the reply kind into the string, so one comparison checks both that the command
    // succeeded and what it returned.
    auto reply = app::testing::invoke_from_service(h, label, command, std::move(args));
    if (!reply) return "<no reply>";
    return (reply->kind == platform::CommandReply::Kind::ErrorText ? "error:" : "json:") + reply->text;
  }
  // Pausing is asked from the main window and Escape capture from the notch window, the pages that
  // send those commands.
  std::string pause(bool paused) { return invoke("main", "notch_pause_shortcuts", {{"paused", paused}}); }
  std::string capture_escape(bool capture) { return invoke("notch", "notch_capture_escape", {{"capture", capture}}); }

  // The notch page reports ready, as it does once loaded; what that shows and sends is forgotten.
  void page_ready() {
    // Clearing the event list and the window log afterwards means later counts see only what the
    // keys cause.
    EXPECT_EQ(invoke("notch", "notch_page_ready", json::Json::object()), "json:null");
    h.sim.sim_events().clear();
    h.sim.sim_windows().clear_log();
  }
  std::size_t count(const std::string& event) { return h.emitted(event).size(); }
  std::size_t notch_requests(const std::string& name) {
    // Counts one kind of request, such as show or set_focus, in the notch window's request log.
    const auto log = h.sim.sim_windows().request_log("notch");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), name));
  }

  // Pressing Ctrl+Shift+Space reaches a key stored as CmdOrCtrl+Shift+Space, because both parse to
  // the combination that registered() lists as Ctrl+Shift+Space.
  void press(std::string_view text) { h.sim.sim_shortcuts().press(keys(text)); }
  void release(std::string_view text) { h.sim.sim_shortcuts().release(keys(text)); }
  // Hold times come from the sim clock, so a hold lasts exactly as long as the waits between press
  // and release.
  void wait(platform::Duration d) { h.sim.sim_clock().advance(d); }

  Strings hotkeys() {
    Strings out;
    // Each hotkey event must go to the notch window; the payloads are returned in emission order.
    for (const auto& e : h.emitted("notch:hotkey")) {
      EXPECT_EQ(e.label, "notch");
      out.push_back(e.payload);
    }
    return out;
  }
  Strings registered() { return h.sim.sim_shortcuts().registered(); }
  // Unlike registered(), which lists what is held now, calls() is the ordered history of register
  // and unregister attempts, failed ones included.
  Strings calls() { return h.sim.sim_shortcuts().calls(); }

  ShellHarness h;
};

TEST(NotchKey, WithoutATalkKeyShowsThePanelReportsEveryStrokeAndATapTogglesIt) {
  struct Case {
    platform::Duration held;
    std::string released;
    bool toggles;
  };
  // The tap limit sits at 260 ms: 259 ms is a tap and 260 ms is not, and 259999 us is reported as
  // 259 ms, so heldMs is rounded down and the tap is judged below 260 ms.
  const Case cases[] = {
      {259ms, R"({"key":"notch","state":"released","tap":true,"heldMs":259})", true},
      {260ms, R"({"key":"notch","state":"released","tap":false,"heldMs":260})", false},
      {259999us, R"({"key":"notch","state":"released","tap":true,"heldMs":259})", true},
      {2s, R"({"key":"notch","state":"released","tap":false,"heldMs":2000})", false},
  };
  for (const auto& c : cases) {
    // A fresh program for each case keeps one case's events out of the next one's checks.
    Program p;
    ASSERT_TRUE(p.h.start());
    p.page_ready();
    p.press("CmdOrCtrl+Shift+Space");
    // Shown at once, neither opened nor focused: the page decides what a held key means.
    EXPECT_EQ(p.notch_requests("show"), 1u);
    EXPECT_EQ(p.notch_requests("set_focus"), 0u);
    EXPECT_EQ(p.count("notch:open"), 0u);
    p.wait(c.held);
    p.release("CmdOrCtrl+Shift+Space");
    EXPECT_EQ(p.hotkeys(), (Strings{R"({"key":"notch","state":"pressed"})", c.released}));
    // A tap opens the panel before the page hears of the release.
    Strings order;
    for (const auto& e : p.h.sim.sim_events().emitted()) {
      // Only the open and hotkey events are kept, so their relative order can be compared.
      if (e.event == "notch:open" || e.event == "notch:hotkey") order.push_back(e.event);
    }
    const Strings expected = c.toggles ? Strings{"notch:hotkey", "notch:open", "notch:hotkey"}
                                       : Strings{"notch:hotkey", "notch:hotkey"};
    EXPECT_EQ(order, expected) << c.released;
  }
}

TEST(NotchKey, BeforeThePageIsReadyItOnlyReports) {
  Program p;
  ASSERT_TRUE(p.h.start());
  // Without page_ready the press and release are still reported, two events, but nothing is shown
  // or opened.
  p.press("Ctrl+Shift+Space");
  p.wait(10ms);
  p.release("Ctrl+Shift+Space");
  EXPECT_EQ(p.hotkeys().size(), 2u);
  EXPECT_EQ(p.count("notch:open"), 0u);
  EXPECT_EQ(p.notch_requests("show"), 0u);
}

TEST(NotchKey, APressWhileDownAndAReleaseWhileUpAreIgnored) {
  Program p;
  ASSERT_TRUE(p.h.start());
  // A release with no press before it sends nothing.
  p.release("Ctrl+Shift+Space");  // never pressed
  p.press("Ctrl+Shift+Space");
  p.wait(200ms);
  p.press("Ctrl+Shift+Space");  // the keyboard repeating
  p.wait(100ms);
  p.release("Ctrl+Shift+Space");
  p.release("Ctrl+Shift+Space");
  // The hold counts from the first press.
  EXPECT_EQ(p.hotkeys(), (Strings{R"({"key":"notch","state":"pressed"})",
                                  R"({"key":"notch","state":"released","tap":false,"heldMs":300})"}));
}

TEST(NotchKey, WithATalkKeyItTogglesOnReleaseHoweverLongItWasHeldAndSendsNothing) {
  Program p("CmdOrCtrl+Shift+Space", "Ctrl+Alt+V");
  ASSERT_TRUE(p.h.start());
  p.page_ready();
  // With a talk key set, pressing the notch key neither shows the window nor sends anything; the
  // panel opens on the first release even after 2 s and closes on the next.
  p.press("Ctrl+Shift+Space");
  EXPECT_TRUE(p.h.sim.sim_windows().request_log("notch").empty());
  p.wait(2s);
  p.release("Ctrl+Shift+Space");
  EXPECT_EQ(p.count("notch:open"), 1u);
  p.press("Ctrl+Shift+Space");
  p.wait(10ms);
  p.release("Ctrl+Shift+Space");
  EXPECT_EQ(p.count("notch:close"), 1u);
  EXPECT_TRUE(p.hotkeys().empty());
}

TEST(NotchKey, ATalkKeyNamingTheSameCombinationIsDroppedAndTheNotchKeyReportsAsWithoutOne) {
  // The talk text differs only in spaces and letter case, so it names the same combination and
  // just one key is registered.
  Program p("CmdOrCtrl+Shift+Space", "  ctrl+SHIFT+space ");
  ASSERT_TRUE(p.h.start());
  EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"});
  p.press("Ctrl+Shift+Space");
  // Only the pressed report is expected because the key has not been released.
  EXPECT_EQ(p.hotkeys(), Strings{R"({"key":"notch","state":"pressed"})"});
}

TEST(TalkKey, ShowsThePanelReportsPressAndReleaseAndNeverTogglesIt) {
  Program p("CmdOrCtrl+Shift+Space", "Ctrl+Alt+V");
  ASSERT_TRUE(p.h.start());
  p.page_ready();
  // The talk key shows the panel on its press, like the notch key without a talk key.
  p.press("Ctrl+Alt+V");
  EXPECT_EQ(p.notch_requests("show"), 1u);
  p.press("Ctrl+Alt+V");
  p.wait(734ms);
  p.release("Ctrl+Alt+V");
  p.release("Ctrl+Alt+V");
  // The repeated press and release are ignored, and 734 ms is past the 260 ms tap limit, so tap is
  // false; the talk key never opens or closes the panel.
  EXPECT_EQ(p.hotkeys(), (Strings{R"({"key":"voice","state":"pressed"})",
                                  R"({"key":"voice","state":"released","tap":false,"heldMs":734})"}));
  EXPECT_TRUE(p.h.emitted("notch:close").empty());
  EXPECT_TRUE(p.h.emitted("notch:open").empty());
}

TEST(CaptureKey, ItsPressOpensThePanelThenAsksThePageForACapture) {
  Program p("CmdOrCtrl+Shift+Space", "", "Ctrl+Alt+K");
  ASSERT_TRUE(p.h.start());
  p.page_ready();
  // No wait between press and release: the capture runs on the press.
  p.press("Ctrl+Alt+K");
  p.release("Ctrl+Alt+K");
  Strings order;
  for (const auto& e : p.h.sim.sim_events().emitted()) order.push_back(e.event);
  // The panel opens before the page is asked for a capture, and the window is focused once.
  EXPECT_EQ(order, (Strings{"notch:open", "notch:capture"}));
  EXPECT_EQ(p.notch_requests("set_focus"), 1u);
}

TEST(CaptureKey, ItsPressAsksTheNotchPageForACaptureEvenBeforeThePageIsReady) {
  Program p("CmdOrCtrl+Shift+Space", "", "Ctrl+Alt+K");
  ASSERT_TRUE(p.h.start());
  // The capture key is pressed before page_ready, and the capture event is still sent to the notch
  // window with a null payload.
  p.press("Ctrl+Alt+K");
  p.wait(1s);
  p.release("Ctrl+Alt+K");
  const auto captures = p.h.emitted("notch:capture");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].label, "notch");
  EXPECT_EQ(captures[0].payload, "null");
  EXPECT_TRUE(p.hotkeys().empty());
}

TEST(ShortcutSet, IsRegisteredInOrderAndAnEmptyOrRepeatedTextIsSkipped) {
  struct Case {
    const char* notch;
    const char* voice;
    const char* capture;
    bool enabled;
    Strings registered;
  };
  // Registered keys appear in canonical form, so Ctrl+Alt+V shows as Ctrl+Alt+KeyV; a capture key
  // repeating the talk key, or shift+ctrl+space repeating the notch key, is dropped; switched off
  // registers nothing.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Space",
       "Ctrl+Alt+V",
       "Ctrl+Alt+K",
       true,
       {"Ctrl+Shift+Space", "Ctrl+Alt+KeyV", "Ctrl+Alt+KeyK"}},
      {"CmdOrCtrl+Shift+Space", "Ctrl+Alt+V", "Ctrl+Alt+V", true, {"Ctrl+Shift+Space", "Ctrl+Alt+KeyV"}},
      {"CmdOrCtrl+Shift+Space", "", "shift+ctrl+space", true, {"Ctrl+Shift+Space"}},
      {"", "Ctrl+Alt+V", "", true, {"Ctrl+Alt+KeyV"}},
      {"CmdOrCtrl+Shift+Space", "Ctrl+Alt+V", "Ctrl+Alt+K", false, {}},
  };
  for (const auto& c : cases) {
    Program p(c.notch, c.voice, c.capture, c.enabled);
    ASSERT_TRUE(p.h.start());
    EXPECT_EQ(p.registered(), c.registered) << c.notch << " | " << c.voice << " | " << c.capture;
    // A dropped repeat or an empty text is skipped quietly, with no log line.
    EXPECT_TRUE(p.h.logs.empty());
  }
}

TEST(ShortcutSet, ACaptureKeyHeldElsewhereRollsBackTheNotchAndTalkKeys) {
  Program p("CmdOrCtrl+Shift+Space", "CmdOrCtrl+Alt+V", " CmdOrCtrl+Alt+K ");
  // Another application holds the capture key before start-up, so its registration is the one that
  // fails.
  p.h.sim.sim_shortcuts().take(keys("Ctrl+Alt+K"));
  ASSERT_TRUE(p.h.start());
  EXPECT_TRUE(p.registered().empty());
  // Keys are registered notch, talk, capture; when capture fails, the two already registered are
  // released in the order they were registered, leaving none of the set.
  EXPECT_EQ(p.calls(), (Strings{"register Ctrl+Shift+Space", "register Ctrl+Alt+KeyV", "register Ctrl+Alt+KeyK",
                                "unregister Ctrl+Shift+Space", "unregister Ctrl+Alt+KeyV"}));
  ASSERT_EQ(p.h.logs.size(), 2u);
  EXPECT_EQ(p.h.logs[0].target, log_target::shortcut);
  // The warning quotes the stored text trimmed but with CmdOrCtrl kept, and names the canonical
  // combination that was refused.
  EXPECT_EQ(p.h.logs[0].message,
            "capture shortcut CmdOrCtrl+Alt+K not registered: Ctrl+Alt+KeyK is held by another application");
  // None of the keys works, and a page that resumes the set hears why, the text as the user wrote it.
  p.press("Ctrl+Shift+Space");
  EXPECT_TRUE(p.hotkeys().empty());
  // Pausing while nothing is registered still succeeds.
  EXPECT_EQ(p.pause(true), "json:null");
  // Resuming retries the whole set and reports the failing key in its shown form, Ctrl+Alt+K,
  // trimmed and with CmdOrCtrl shown as Ctrl.
  EXPECT_EQ(p.pause(false),
            "error:Ctrl+Alt+K is already used by another app or by your system. Pick another shortcut.");
  EXPECT_TRUE(p.registered().empty());
  // Once the other application lets go, resuming again brings the whole set.
  p.h.sim.sim_shortcuts().give_back(keys("Ctrl+Alt+K"));
  // A resume needs a pause before it; with the key given back, the second resume registers all
  // three.
  EXPECT_EQ(p.pause(true), "json:null");
  EXPECT_EQ(p.pause(false), "json:null");
  EXPECT_EQ(p.registered(), (Strings{"Ctrl+Shift+Space", "Ctrl+Alt+KeyV", "Ctrl+Alt+KeyK"}));
}

TEST(ShortcutSet, EachKeyNamesItselfInTheWarningAndATextThatDoesNotReadFailsTheSameWay) {
  struct Case {
    const char* notch;
    const char* voice;
    const char* taken;
    std::string warning;
    std::string failure;
  };
  // The third case is text that does not parse, and the fourth parses but is refused as typing;
  // both end in the same message to the user as a key held elsewhere.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Space", "", "Ctrl+Shift+Space",
       "notch shortcut CmdOrCtrl+Shift+Space not registered: Ctrl+Shift+Space is held by another application",
       "Ctrl+Shift+Space is already used by another app or by your system. Pick another shortcut."},
      {"CmdOrCtrl+Shift+Space", "CmdOrCtrl+F13", "Ctrl+F13",
       "talk shortcut CmdOrCtrl+F13 not registered: Ctrl+F13 is held by another application",
       "Ctrl+F13 is already used by another app or by your system. Pick another shortcut."},
      {"Ctrl+Shift+Nope", "", nullptr, "notch shortcut Ctrl+Shift+Nope not registered: ",
       "Ctrl+Shift+Nope is already used by another app or by your system. Pick another shortcut."},
      {"CmdOrCtrl+Shift+Space", "Shift+V", nullptr,
       "talk shortcut Shift+V not registered: Shift+KeyV has no Ctrl, Alt or Super, and KeyV is a key used in "
       "typing or editing text",
       "Shift+V is already used by another app or by your system. Pick another shortcut."},
  };
  for (const auto& c : cases) {
    Program p(c.notch, c.voice);
    // A null taken means no key is held elsewhere: the failure comes from the text itself.
    if (c.taken) p.h.sim.sim_shortcuts().take(keys(c.taken));
    ASSERT_TRUE(p.h.start());
    ASSERT_EQ(p.h.logs.size(), 2u) << c.notch;
    // rfind with position 0 only checks that the message starts with the warning, so the parse
    // error after "not registered: " is left unchecked.
    EXPECT_EQ(p.h.logs[0].message.rfind(c.warning, 0), 0u) << p.h.logs[0].message;
    EXPECT_EQ(p.h.logs[1].message, "global shortcut registration skipped: " + c.failure);
    EXPECT_TRUE(p.registered().empty());
  }
}

// A page saving preferences, as the settings page does.
std::string save_shortcuts(Program& p, std::string notch, std::string voice = "", std::string capture = "") {
  // Every preference but the three shortcuts keeps its default, and the keys are set under the
  // names the page sends.
  auto prefs = core::desktop_prefs_to_value(core::default_desktop_prefs());
  prefs["notchShortcut"] = std::move(notch);
  prefs["notchVoiceShortcut"] = std::move(voice);
  prefs["notchCaptureShortcut"] = std::move(capture);
  return p.invoke("main", "set_desktop_prefs", {{"prefs", prefs}});
}

TEST(ShortcutSet, OnlyCombinationsThatCannotBeTypingAreTakenFromEveryApplication) {
  struct Case {
    const char* notch;
    const char* voice;
    const char* capture;
    const char* refused;  // the text the page is told to change, or none: the set is taken
  };
  // Refused are combinations without Ctrl, Alt or Super whose key is used in typing or editing,
  // such as letters, Space, Enter, Esc, Tab and Home; F keys, media keys, PrintScreen and Pause
  // are taken even alone.
  const Case cases[] = {
      {"A", "", "", "A"},
      {"E", "", "", "E"},
      {"Space", "", "", "Space"},
      {"Shift+A", "", "", "Shift+A"},
      {"Shift+Space", "", "", "Shift+Space"},
      {"Enter", "", "", "Enter"},
      {"Esc", "", "", "Esc"},
      {"CmdOrCtrl+Alt+N", "Tab", "", "Tab"},
      {"CmdOrCtrl+Alt+N", "Ctrl+Alt+V", "Shift+K", "Shift+K"},
      {"F5", "", "", nullptr},
      {"Shift+F24", "", "", nullptr},
      {"Alt+A", "", "", nullptr},
      {"Super+E", "Ctrl+Space", "Ctrl+Shift+F1", nullptr},
      {"PrintScreen", "MediaPlayPause", "AudioVolumeMute", nullptr},
      {"CmdOrCtrl+Alt+N", "Pause", "Home", "Home"},
  };
  for (const auto& c : cases) {
    Program p;
    ASSERT_TRUE(p.h.start());
    // The stored preferences are read before saving, so a refused save can be shown to have
    // changed nothing.
    const auto before = p.invoke("main", "get_desktop_prefs", json::Json::object());
    const auto reply = save_shortcuts(p, c.notch, c.voice, c.capture);
    // One refused key rejects the whole save, even when the notch and talk keys alone would be
    // taken.
    if (c.refused) {
      EXPECT_EQ(reply, "error:" + std::string(c.refused) +
                           " is already used by another app or by your system. Pick another shortcut.")
          << c.notch;
      // The previous shortcut is back and nothing was saved.
      EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"}) << c.notch;
      EXPECT_EQ(p.invoke("main", "get_desktop_prefs", json::Json::object()), before) << c.notch;
      EXPECT_FALSE(p.h.sim.sim_shortcuts().is_registered(keys(c.refused))) << c.notch;
    } else {
      EXPECT_EQ(reply.rfind("json:", 0), 0u) << c.notch << ": " << reply;
      // *c.voice != 0 counts a non-empty text, so Super+E, Ctrl+Space and Ctrl+Shift+F1 give 1 + 1
      // + 1 = 3 keys.
      EXPECT_EQ(p.registered().size(), 1u + (*c.voice != 0) + (*c.capture != 0)) << c.notch;
    }
  }
}

TEST(ShortcutSet, TextsFromThePageComeBackWholeAndLogsStaySmall) {
  using namespace std::string_literals;
  Program p;
  ASSERT_TRUE(p.h.start());
  // A NUL inside the text: the page sees the whole message, the NUL shown, not the text cut at it.
  EXPECT_EQ(save_shortcuts(p, "Ctrl+\0A"s),
            "error:Ctrl+\\x00A is already used by another app or by your system. Pick another shortcut.");
  ASSERT_FALSE(p.h.logs.empty());
  EXPECT_EQ(p.h.logs.back().message.find('\0'), std::string::npos) << p.h.logs.back().message;

  // A text of many megabytes is refused before it is read, and every line about it stays short.
  p.h.logs.clear();
  // 30u << 20 is 31457280 bytes of A after Ctrl+.
  const std::string huge = "Ctrl+" + std::string(30u << 20, 'A');
  const auto reply = save_shortcuts(p, huge);
  EXPECT_LT(reply.size(), 1024u);
  EXPECT_TRUE(reply.ends_with(" is already used by another app or by your system. Pick another shortcut.")) << reply;
  ASSERT_FALSE(p.h.logs.empty());
  for (const auto& record : p.h.logs) {
    EXPECT_LT(record.message.size(), 2048u) << record.message.substr(0, 300);
  }
  // The first log line states the 256-byte limit, and the earlier notch key stays registered.
  EXPECT_NE(p.h.logs.front().message.find("at most 256 bytes"), std::string::npos) << p.h.logs.front().message;
  EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"});
}

TEST(Pause, TrueTwiceThenFalseRegistersTheSetOnceAndFalseWhileRunningDoesNothing) {
  Program p;
  ASSERT_TRUE(p.h.start());
  // Resuming while not paused makes no call: the history still holds only the start-up
  // registration.
  EXPECT_EQ(p.pause(false), "json:null");
  EXPECT_EQ(p.calls(), Strings{"register Ctrl+Shift+Space"});
  EXPECT_EQ(p.pause(true), "json:null");
  // A second pause makes no second unregister, and the single resume registers once.
  EXPECT_EQ(p.pause(true), "json:null");
  EXPECT_TRUE(p.registered().empty());
  EXPECT_EQ(p.pause(false), "json:null");
  EXPECT_EQ(p.calls(),
            (Strings{"register Ctrl+Shift+Space", "unregister Ctrl+Shift+Space", "register Ctrl+Shift+Space"}));
}

TEST(Pause, ResumingForgetsAKeyThatWasDownAndUsesTheLivePreferences) {
  Program p;
  ASSERT_TRUE(p.h.start());
  p.press("Ctrl+Shift+Space");
  // The key goes down before the pause, so its release after the resume must send nothing.
  EXPECT_EQ(p.pause(true), "json:null");
  EXPECT_EQ(p.pause(false), "json:null");
  p.release("Ctrl+Shift+Space");
  EXPECT_EQ(p.hotkeys(), Strings{R"({"key":"notch","state":"pressed"})"});
  p.press("Ctrl+Shift+Space");
  // The next press counts as a new press: a second pressed report, with no release report in
  // between.
  EXPECT_EQ(p.hotkeys().size(), 2u);
}

TEST(Pause, EndsWhenTheMainPageLoadsANewDocument) {
  Program p;
  ASSERT_TRUE(p.h.start());
  EXPECT_EQ(p.pause(true), "json:null");
  // A finished load does not lift the pause; a started load does.
  p.h.sim.sim_windows().page_load("main", platform::PageLoadEvent::Finished);
  EXPECT_TRUE(p.registered().empty());
  p.h.sim.sim_windows().page_load("main", platform::PageLoadEvent::Started);
  EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"});
  // A page that pauses again later is obeyed, and a new document while running changes nothing.
  p.h.sim.sim_windows().page_load("main", platform::PageLoadEvent::Started);
  // The extra started load makes no call: the history stays register, unregister, register.
  EXPECT_EQ(p.calls().size(), 3u);
  EXPECT_EQ(p.pause(true), "json:null");
  EXPECT_TRUE(p.registered().empty());
}

// The pause belongs to the page that asked for it last: when that page goes, through a new
// document or its window closing, the shortcuts come back; another window's page going leaves
// the pause alone.
TEST(Pause, EndsWithThePageThatHoldsItAndOnlyWithThatPage) {
  enum class End { Reload, Close };
  struct Case {
    const char* holder;
    const char* other;
    End end;
  };
  const Case cases[] = {
      {"window-1", "main", End::Reload},
      {"window-1", "main", End::Close},
      {"main", "window-1", End::Reload},
      {"main", "window-1", End::Close},
  };
  for (const auto& c : cases) {
    // Labels the failure messages with which window ended and how.
    const std::string what = std::string(c.holder) + (c.end == End::Reload ? " reloads" : " closes");
    // Closing main destroys it only when it does not hide to the tray.
    auto prefs = core::default_desktop_prefs();
    // These preferences replace the ones Program's constructor stored.
    prefs.minimize_to_tray = false;
    Program p;
    p.h.store_prefs(prefs);
    ASSERT_TRUE(p.h.start());
    // The first secondary window is expected to be labelled window-1.
    ASSERT_EQ(p.h.app.open_secondary_window("/").value_or(""), "window-1");
    auto end = [&](const char* label) {
      if (c.end == End::Reload) {
        p.h.sim.sim_windows().page_load(label, platform::PageLoadEvent::Started);
      } else {
        p.h.sim.sim_windows().user_close(label);
        ASSERT_EQ(p.h.sim.sim_windows().find(label), nullptr) << what;
      }
    };
    EXPECT_EQ(p.invoke(c.holder, "notch_pause_shortcuts", {{"paused", true}}), "json:null");
    // The window that did not pause ends first and the shortcuts stay unregistered; only the end
    // of the holder brings them back.
    end(c.other);
    EXPECT_TRUE(p.registered().empty()) << what;
    end(c.holder);
    EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"}) << what;
  }
}

TEST(Pause, TheLastWindowToPauseHoldsItAndAnyPageMayResume) {
  Program p;
  ASSERT_TRUE(p.h.start());
  ASSERT_TRUE(p.h.app.open_secondary_window("/"));
  EXPECT_EQ(p.invoke("main", "notch_pause_shortcuts", {{"paused", true}}), "json:null");
  EXPECT_EQ(p.invoke("window-1", "notch_pause_shortcuts", {{"paused", true}}), "json:null");
  // window-1 paused last, so the main page reloading does not lift the pause.
  p.h.sim.sim_windows().page_load("main", platform::PageLoadEvent::Started);
  EXPECT_TRUE(p.registered().empty());
  // Any page can still resume explicitly, whoever holds the pause.
  EXPECT_EQ(p.invoke("main", "notch_pause_shortcuts", {{"paused", false}}), "json:null");
  EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"});
  // Resumed, the window that held the pause has nothing left to lift.
  p.h.sim.sim_windows().user_close("window-1");
  // Closing window-1 after the resume makes no call.
  EXPECT_EQ(p.calls(),
            (Strings{"register Ctrl+Shift+Space", "unregister Ctrl+Shift+Space", "register Ctrl+Shift+Space"}));
}

TEST(Pause, OutlivesTheWindowsThatGoWhenTheProgramEnds) {
  Program p;
  ASSERT_TRUE(p.h.start());
  ASSERT_TRUE(p.h.app.open_secondary_window("/"));
  EXPECT_EQ(p.invoke("window-1", "notch_pause_shortcuts", {{"paused", true}}), "json:null");
  // Shutting down destroys window-1 without registering again, so the history ends with the
  // unregister.
  p.h.sim.shut_down();
  EXPECT_EQ(p.h.sim.sim_windows().find("window-1"), nullptr);
  EXPECT_EQ(p.calls(), (Strings{"register Ctrl+Shift+Space", "unregister Ctrl+Shift+Space"}));
}

TEST(Pause, ALiftThatCannotRegisterIsLogged) {
  Program p;
  ASSERT_TRUE(p.h.start());
  EXPECT_EQ(p.pause(true), "json:null");
  // The key is taken while paused, so the lift that comes from the main page reloading cannot
  // register it.
  p.h.sim.sim_shortcuts().take(keys("Ctrl+Shift+Space"));
  p.h.sim.sim_windows().page_load("main", platform::PageLoadEvent::Started);
  ASSERT_FALSE(p.h.logs.empty());
  EXPECT_EQ(p.h.logs.back().message,
            "global shortcut registration skipped: Ctrl+Shift+Space is already used by another "
            "app or by your system. Pick another shortcut.");
  // Not paused any more: a later resume does nothing, a later pause and resume tries again.
  EXPECT_EQ(p.pause(false), "json:null");
  p.h.sim.sim_shortcuts().give_back(keys("Ctrl+Shift+Space"));
  EXPECT_EQ(p.pause(true), "json:null");
  EXPECT_EQ(p.pause(false), "json:null");
  EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"});
}

TEST(Escape, IsHeldBetweenCaptureTrueAndFalseOnceAndItsPressReachesTheNotchPage) {
  Program p;
  ASSERT_TRUE(p.h.start());
  // Releasing Escape before any capture is a no-op, and a second capture makes no second
  // registration.
  EXPECT_EQ(p.capture_escape(false), "json:null");
  EXPECT_EQ(p.capture_escape(true), "json:null");
  EXPECT_EQ(p.capture_escape(true), "json:null");
  EXPECT_EQ(p.registered(), (Strings{"Ctrl+Shift+Space", "Escape"}));
  p.press("Escape");
  p.release("Escape");
  // The Escape press reaches the notch window once, with a null payload.
  ASSERT_EQ(p.h.emitted("notch:escape").size(), 1u);
  EXPECT_EQ(p.h.emitted("notch:escape")[0].label, "notch");
  EXPECT_EQ(p.h.emitted("notch:escape")[0].payload, "null");
  // Pausing the set leaves Escape alone.
  EXPECT_EQ(p.pause(true), "json:null");
  EXPECT_EQ(p.registered(), Strings{"Escape"});
  EXPECT_EQ(p.capture_escape(false), "json:null");
  EXPECT_EQ(p.capture_escape(false), "json:null");
  EXPECT_TRUE(p.registered().empty());
  EXPECT_EQ(p.calls(), (Strings{"register Ctrl+Shift+Space", "register Escape", "unregister Ctrl+Shift+Space",
                                "unregister Escape"}));
}

TEST(Escape, ThatCannotBeHadIsTriedAgainAtTheNextCapture) {
  Program p;
  ASSERT_TRUE(p.h.start());
  // With Escape held elsewhere the capture still replies null; its registration fails, and the
  // later capture false makes no unregister call.
  p.h.sim.sim_shortcuts().take(keys("Escape"));
  EXPECT_EQ(p.capture_escape(true), "json:null");
  EXPECT_EQ(p.capture_escape(false), "json:null");
  p.h.sim.sim_shortcuts().give_back(keys("Escape"));
  // The next capture tries again, giving two register Escape calls with no unregister between
  // them.
  EXPECT_EQ(p.capture_escape(true), "json:null");
  EXPECT_EQ(p.registered(), (Strings{"Ctrl+Shift+Space", "Escape"}));
  EXPECT_EQ(p.calls(), (Strings{"register Ctrl+Shift+Space", "register Escape", "register Escape"}));
}

TEST(Escape, IsGivenBackWhenTheNotchPageLoadsAgainOrFails) {
  for (const bool failed : {false, true}) {
    Program p;
    ASSERT_TRUE(p.h.start());
    p.page_ready();
    EXPECT_EQ(p.capture_escape(true), "json:null");
    if (failed) {
      // The notch page reports it failed to load.
      EXPECT_EQ(p.invoke("notch", "notch_page_failed", json::Json::object()), "json:null");
    } else {
      // A new document starting in the notch window, sent straight to that window's page-load
      // handler with the notch page address.
      p.h.sim.sim_windows().find("notch")->settings.on_page_load("notch", app::testing::service_url("/desktop/notch"),
                                                                 platform::PageLoadEvent::Started);
    }
    EXPECT_EQ(p.registered(), Strings{"Ctrl+Shift+Space"}) << failed;
    p.press("Escape");
    // After either event Escape is no longer registered, so pressing it sends nothing.
    EXPECT_TRUE(p.h.emitted("notch:escape").empty());
    // The next document captures afresh.
    EXPECT_EQ(p.capture_escape(true), "json:null");
    EXPECT_EQ(p.registered(), (Strings{"Ctrl+Shift+Space", "Escape"}));
  }
}

}  // namespace
}  // namespace ovix::shortcut
