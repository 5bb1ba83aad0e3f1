#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "shortcut/parse.h"

namespace ovix::shortcut {
namespace {

using platform::Accelerator;
using platform::Key;
using platform::Modifier;
using platform::ModifierSet;

constexpr ModifierSet kNone{};
constexpr ModifierSet kCtrl{Modifier::Ctrl};
constexpr ModifierSet kCtrlShift{Modifier::Ctrl, Modifier::Shift};

struct Accepted {
  const char* text;
  ModifierSet modifiers;
  Key key;
};

TEST(ParseShortcut, ReadsModifierSetsAndEveryFormOfKeyName) {
  const Accepted cases[] = {
      // The preferences' default and its spellings: case, spaces and modifier order do not count.
      {"CmdOrCtrl+Shift+Space", kCtrlShift, Key::Space},
      {" commandorcontrol + SHIFT + space ", kCtrlShift, Key::Space},
      {"Shift+Control+Space", kCtrlShift, Key::Space},
      {"\tCtrl+\xC2\xA0Space\n", kCtrl, Key::Space},
      {"Control+Alt+Super+Shift+F24", {Modifier::Ctrl, Modifier::Alt, Modifier::Super, Modifier::Shift}, Key::F24},
      {"Option+Command+K", {Modifier::Alt, Modifier::Super}, Key::KeyK},
      {"meta+k", {Modifier::Super}, Key::KeyK},
      {"Cmd+K", {Modifier::Super}, Key::KeyK},
      // A key alone, as the capture's Escape is registered.
      {"Escape", kNone, Key::Escape},
      {"esc", kNone, Key::Escape},
      {"F1", kNone, Key::F1},
      // Short names and the names pages take from keyboard events.
      {"Ctrl+A", kCtrl, Key::KeyA},
      {"ctrl+keya", kCtrl, Key::KeyA},
      {"Ctrl+Z", kCtrl, Key::KeyZ},
      {"Ctrl+0", kCtrl, Key::Digit0},
      {"Ctrl+Digit9", kCtrl, Key::Digit9},
      {"Ctrl+Up", kCtrl, Key::ArrowUp},
      {"Ctrl+ArrowRight", kCtrl, Key::ArrowRight},
      {"Ctrl+`", kCtrl, Key::Backquote},
      {"Ctrl+Backquote", kCtrl, Key::Backquote},
      {"Ctrl+Return", kCtrl, Key::Enter},
      {"Ctrl+Del", kCtrl, Key::Delete},
      {"Ctrl+'", kCtrl, Key::Quote},
      {"Ctrl+\\", kCtrl, Key::Backslash},
      {"Ctrl+-", kCtrl, Key::Minus},
      {"Ctrl+=", kCtrl, Key::Equal},
      {"Ctrl+PageDown", kCtrl, Key::PageDown},
      {"Ctrl+Num5", kCtrl, Key::Numpad5},
      {"Ctrl+Numpad5", kCtrl, Key::Numpad5},
      {"Ctrl+NumAdd", kCtrl, Key::NumpadAdd},
      {"VolumeUp", kNone, Key::AudioVolumeUp},
      {"AudioVolumeUp", kNone, Key::AudioVolumeUp},
      {"MediaPreviousTrack", kNone, Key::MediaTrackPrevious},
      // The "+" key: after a separating "+", or alone.
      {"Ctrl++", kCtrl, Key::Plus},
      {"Ctrl + +", kCtrl, Key::Plus},
      {"Ctrl+Plus", kCtrl, Key::Plus},
      {"+", kNone, Key::Plus},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (Accelerator{c.modifiers, c.key})) << c.text << " read as " << accelerator_text(*parsed);
  }
}

struct Refused {
  const char* text;
  const char* names;  // what the failure text must point at, besides the whole text
};

TEST(ParseShortcut, RefusesWithATextThatNamesTheFault) {
  const Refused cases[] = {
      {"", "empty"},
      {"  \t ", "empty"},
      {"Ctrl+", "no key"},
      {"Ctrl+Shift", "no key"},
      {"Shift", "no key"},
      {"Hyper+K", "`Hyper`"},
      {"Ctrl+NoSuchKey", "`NoSuchKey`"},
      {"F25", "`F25`"},
      {"Ctrl+Page Up", "`Page Up`"},
      {"Ctrl+!", "`!`"},
      {"Ctrl+\xC3\xA9", "`\xC3\xA9`"},
      // Lock keys are not grabbed as keys: they are the lock state every grab ignores.
      {"CapsLock", "`CapsLock`"},
      {"Ctrl+A+B", "more than one key"},
      {"A+Ctrl", "must come after the modifiers"},
      {"Ctrl++A", "empty name"},
      {"+Ctrl+A", "empty name"},
      {"Ctrl+Ctrl+A", "`Ctrl` given twice"},
      {"CmdOrCtrl+Control+A", "`Control` given twice"},
      {"Cmd+Meta+A", "`Meta` given twice"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_FALSE(parsed) << c.text << " read as " << accelerator_text(*parsed);
    EXPECT_THAT(parsed.error(), ::testing::HasSubstr(c.names)) << c.text;
    if (std::string_view(c.names) != "empty") {
      EXPECT_THAT(parsed.error(), ::testing::HasSubstr(c.text));
    }
  }
}

TEST(ParseShortcut, RefusesATextLongerThanAnyRealOneBeforeReadingIt) {
  const std::string padded = std::string(kMaxAcceleratorBytes - 6, ' ') + "Ctrl+A";
  ASSERT_EQ(padded.size(), kMaxAcceleratorBytes);
  auto longest = parse_shortcut(padded);
  ASSERT_TRUE(longest) << longest.error();
  EXPECT_EQ(*longest, (Accelerator{kCtrl, Key::KeyA}));

  // One byte more is refused as too long, not read (it would read as Ctrl+A), and the failure
  // quotes the text only shortened.
  for (const std::string& text : {" " + padded, "Ctrl+" + std::string(1u << 20, 'A')}) {
    auto parsed = parse_shortcut(text);
    ASSERT_FALSE(parsed) << text.size();
    EXPECT_THAT(parsed.error(), ::testing::HasSubstr("at most 256 bytes"));
    EXPECT_THAT(parsed.error(), ::testing::HasSubstr("(" + std::to_string(text.size()) + " bytes)"));
    EXPECT_LT(parsed.error().size(), 1024u);
  }
}

// A key held alone for the whole desktop must be one that never types; any combination with
// Ctrl, Alt or Super may be taken, and Shift makes a typing key no safer.
TEST(CheckUserShortcut, AKeyAloneOrWithShiftMustBeOneThatNeverTypes) {
  const struct {
    const char* text;
    bool allowed;
  } cases[] = {
      {"F1", true},
      {"F12", true},
      {"F24", true},
      {"Shift+F5", true},
      {"PrintScreen", true},
      {"Pause", true},
      {"ScrollLock", true},
      {"Shift+PrintScreen", true},
      {"MediaPlayPause", true},
      {"MediaStop", true},
      {"MediaTrackNext", true},
      {"MediaPreviousTrack", true},
      {"AudioVolumeUp", true},
      {"VolumeDown", true},
      {"AudioVolumeMute", true},
      {"A", false},
      {"Shift+A", false},
      {"7", false},
      {"Num7", false},
      {"NumpadAdd", false},
      {"NumpadEnter", false},
      {"/", false},
      {"`", false},
      {"Plus", false},
      {"Space", false},
      {"Shift+Space", false},
      {"Enter", false},
      {"Tab", false},
      {"Up", false},
      {"ArrowLeft", false},
      {"Backspace", false},
      {"Delete", false},
      {"Insert", false},
      {"Home", false},
      {"End", false},
      {"PageUp", false},
      {"PageDown", false},
      {"Escape", false},
      {"Ctrl+A", true},
      {"Alt+Space", true},
      {"Super+E", true},
      {"CmdOrCtrl+Escape", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    auto checked = check_user_shortcut(*parsed);
    EXPECT_EQ(static_cast<bool>(checked), c.allowed) << c.text;
    if (!checked) {
      const std::string key(platform::key_name(parsed->key));
      EXPECT_EQ(checked.error(), accelerator_text(*parsed) + " has no Ctrl, Alt or Super, and " + key +
                                     " is a key used in typing or editing text");
    }
  }
}

// Logs and backend errors show the canonical text; each must read back as the same combination,
// also in lower case, whatever the key.
TEST(ParseShortcut, ReadsBackEveryKeysCanonicalText) {
  const ModifierSet sets[] = {kNone, kCtrlShift, {Modifier::Alt, Modifier::Super}};
  for (std::size_t i = 0; i < platform::kKeyCount; ++i) {
    for (const ModifierSet modifiers : sets) {
      const Accelerator accelerator{modifiers, static_cast<Key>(i)};
      const std::string text = accelerator_text(accelerator);
      std::string lower = text;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (const std::string& form : {text, lower}) {
        auto parsed = parse_shortcut(form);
        ASSERT_TRUE(parsed) << form << ": " << parsed.error();
        EXPECT_EQ(*parsed, accelerator) << form << " read as " << accelerator_text(*parsed);
      }
    }
  }
}

}  // namespace
}  // namespace ovix::shortcut
