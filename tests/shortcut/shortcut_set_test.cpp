/*
 * Tests the shortcut helpers the registration code builds on: comparing two shortcut texts,
 * finding one in a list, turning the stored preferences into the notch, talk and capture keys, and
 * the texts shown to the user. Each test is a table of inputs and expected results checked in a
 * loop, and each row's texts are printed on failure.
 */
#include <gtest/gtest.h>

#include "shortcut/shortcut_set.h"

namespace ovix::shortcut {
namespace {

// One row for same_shortcut: two texts and whether they must count as the same key.
struct SameCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameShortcut, ComparesCombinationsAndFallsBackToCaseFoldedText) {
  // Texts that read as combinations compare as combinations: CmdOrCtrl, Control and Ctrl match,
  // Option matches Alt, Up matches ArrowUp and a matches KeyA, while Ctrl+1 and Ctrl+Numpad1 stay
  // different keys.
  const SameCase cases[] = {
      {" cmdorctrl+SHIFT+space ", "Ctrl+Shift+Space", true},
      {"CmdOrCtrl+Shift+Space", "Shift+Control+Space", true},
      {"Ctrl+KeyA", "ctrl+a", true},
      {"Alt+Up", "Option+ArrowUp", true},
      {"Ctrl+Shift+Space", "Ctrl+Space", false},
      {"Ctrl+A", "Alt+A", false},
      {"Ctrl+1", "Ctrl+Numpad1", false},
      {"Ctrl+=", "Ctrl+Plus", false},
      // Texts that do not read as combinations: byte for byte, up to ASCII letter case only.
      {"Hyper+K", "hyper+k", true},
      {"Hyper+K", " hyper+k", false},
      {"Hyper+K", "Hyper+L", false},
      {"Hyper+K", "Ctrl+K", false},
      {"Ctrl+\xC3\x89", "ctrl+\xC3\xA9", false},
      {"Ctrl+\xC3\x89", "ctrl+\xC3\x89", true},
  };
  for (const auto& c : cases) {
    // Each row is checked in both orders, so the comparison must give the same answer whichever
    // text comes first.
    EXPECT_EQ(same_shortcut(c.a, c.b), c.same) << '"' << c.a << "\" and \"" << c.b << '"';
    EXPECT_EQ(same_shortcut(c.b, c.a), c.same) << '"' << c.b << "\" and \"" << c.a << '"';
  }
}

TEST(ShortcutInList, SkipsEmptyEntries) {
  // Empty entries never match, not even an empty text looked up among them.
  EXPECT_TRUE(shortcut_in_list({"", "Ctrl+A"}, "control+keya"));
  EXPECT_FALSE(shortcut_in_list({"", "Ctrl+A"}, "Ctrl+B"));
  EXPECT_FALSE(shortcut_in_list({""}, ""));
  EXPECT_FALSE(shortcut_in_list({}, "Ctrl+A"));
}

struct PrefsCase {
  const char* name;
  ShortcutPrefs prefs;
  NotchShortcuts set;
};

TEST(ShortcutsFromPrefs, TrimsAndDropsLaterKeysThatRepeatEarlierOnes) {
  // A later key that names the same combination as an earlier one is cleared, so the notch key
  // wins over talk and capture and talk wins over capture; switched off gives three blanks, and
  // blank or whitespace-only text counts as none.
  const PrefsCase cases[] = {
      {"switched off", {false, "CmdOrCtrl+Shift+Space", "Alt+T", "Alt+C"}, {"", "", ""}},
      {"defaults", {true, "CmdOrCtrl+Shift+Space", "", ""}, {"CmdOrCtrl+Shift+Space", "", ""}},
      {"trimmed", {true, "  Ctrl+K\t", " Alt+T ", "\nAlt+C "}, {"Ctrl+K", "Alt+T", "Alt+C"}},
      {"blank is none", {true, "   ", " ", "\t"}, {"", "", ""}},
      {"talk names the notch key",
       {true, "CmdOrCtrl+Shift+Space", " ctrl+SHIFT+space ", ""},
       {"CmdOrCtrl+Shift+Space", "", ""}},
      {"capture names the talk key", {true, "Ctrl+K", "Alt+T", "alt+KeyT"}, {"Ctrl+K", "Alt+T", ""}},
      {"capture names the notch key", {true, "Ctrl+K", "", "Control+K"}, {"Ctrl+K", "", ""}},
      {"all three the same: the notch key wins", {true, "Ctrl+K", "Ctrl+K", "ctrl+k"}, {"Ctrl+K", "", ""}},
      {"no notch key", {true, "", "Alt+T", "Alt+T"}, {"", "Alt+T", ""}},
      {"unreadable texts equal up to case", {true, "Hyper+K", "hyper+k", "HYPER+K"}, {"Hyper+K", "", ""}},
      {"unreadable texts that differ", {true, "Hyper+K", "Hyper+L", "Hyper+M"}, {"Hyper+K", "Hyper+L", "Hyper+M"}},
  };
  for (const auto& c : cases) {
    const NotchShortcuts set = shortcuts_from_prefs(c.prefs);
    EXPECT_EQ(set.notch, c.set.notch) << c.name;
    EXPECT_EQ(set.voice, c.set.voice) << c.name;
    EXPECT_EQ(set.capture, c.set.capture) << c.name;
  }
}

TEST(ShortcutDisplayText, ShowsCmdOrCtrlAsCtrlAndNothingElse) {
  // Only the exact, case-sensitive text CmdOrCtrl is replaced, at every place it appears, even
  // inside other letters; nothing is trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+Shift+Space", "Ctrl+Shift+Space"},
      {"CmdOrCtrl+CmdOrCtrl+K", "Ctrl+Ctrl+K"},
      {"xCmdOrCtrlCmdOrCtrly", "xCtrlCtrly"},
      {"cmdorctrl+Space", "cmdorctrl+Space"},
      {"CommandOrControl+K", "CommandOrControl+K"},
      {" Alt+T ", " Alt+T "},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(shortcut_display_text(text), shown) << text;
}

TEST(ShortcutInUseText, NamesTheShortcutAsShown) {
  // The message names the key in its shown form, with CmdOrCtrl written as Ctrl.
  EXPECT_EQ(shortcut_in_use_text("CmdOrCtrl+Alt+C"),
            "Ctrl+Alt+C is already used by another app or by your system. Pick another shortcut.");
}

}  // namespace
}  // namespace ovix::shortcut
