/*
 * Covers the two writers and the reader for DesktopPrefs. desktop_prefs_to_json emits camelCase
 * keys in field declaration order, with strings escaped. desktop_prefs_to_value builds a store
 * value whose keys come out sorted, and read_stored_desktop_prefs reads that value back to an
 * equal struct. The reader also accepts partial objects and positional arrays shorter than the 21
 * fields, taking defaults for whatever is absent, and otherwise fails with a fixed error text.
 */
#include <gtest/gtest.h>

#include "core/prefs.h"

namespace ovix::core {
namespace {

// This is the exact text for the default prefs, with all 21 keys. Empty strings are the defaults
// for the voice and capture shortcuts.
const char* kDefaultsJson =
    R"({"launchAtLogin":false,"minimizeToTray":true,"nativeNotifications":true,"autoCheckUpdates":true,)"
    R"("notchEnabled":true,"notchShortcut":"CmdOrCtrl+Shift+Space","notchVoiceShortcut":"","notchVoiceSend":"send",)"
    R"("notchSounds":true,"notchCaptureGlow":true,"notchCaptureShortcut":"","notchOpenOnHover":true,)"
    R"("notchHoverDelay":"normal","notchDisplay":"cursor","notchResting":"lip","notchWidth":"normal",)"
    R"("notchAnswerHeight":"normal","notchDefaultMode":"auto","notchShowJobs":true,"notchHideInFullscreen":true,)"
    R"("notchHideFromCapture":false})";

TEST(DesktopPrefs, JsonTextListsKeysInDeclarationOrder) {
  EXPECT_EQ(desktop_prefs_to_json(default_desktop_prefs()), kDefaultsJson);
  DesktopPrefs p;
  p.notch_voice_shortcut = "Ctrl+\"Q\"\n";
  // The quote and the newline inside the shortcut must come out as \" and \n escapes.
  EXPECT_NE(desktop_prefs_to_json(p).find(R"("notchVoiceShortcut":"Ctrl+\"Q\"\n")"), std::string::npos);
}

TEST(DesktopPrefs, StoreValueHasSortedKeysAndReadsBackEqual) {
  DesktopPrefs p;
  p.launch_at_login = true;
  p.notch_display = "primary";
  auto value = desktop_prefs_to_value(p);
  std::vector<std::string> keys;
  for (auto& [k, v] : value.items()) keys.push_back(k);
  // There are 21 keys, one per field. Sorted alphabetically, "autoCheckUpdates" comes first and
  // "notchWidth" last, even though neither is first or last in declaration order.
  ASSERT_EQ(keys.size(), 21u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "autoCheckUpdates");
  EXPECT_EQ(keys.back(), "notchWidth");
  auto back = read_stored_desktop_prefs(value);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
}

TEST(DesktopPrefs, ReaderAcceptsPartialObjectsAndShortArrays) {
  struct Case {
    const char* input;
    DesktopPrefs expected;
  };
  DesktopPrefs tray_off;
  tray_off.minimize_to_tray = false;
  DesktopPrefs two_flags;
  two_flags.launch_at_login = true;
  two_flags.minimize_to_tray = false;
  // Key matching is case-sensitive. "[false]" equals the defaults because launchAtLogin already
  // defaults to false, and "[true,false]" fills the first two fields, launchAtLogin then
  // minimizeToTray.
  const Case cases[] = {
      {"{}", DesktopPrefs{}},
      {R"({"minimizeToTray":false})", tray_off},
      {R"({"MinimizeToTray":false,"other":3})", DesktopPrefs{}},        // other case, unknown key: ignored
      {R"({"minimizeToTray":true,"minimizeToTray":false})", tray_off},  // the last of a repeated key
      {"[false]", DesktopPrefs{}},
      {"[true,false]", two_flags},
      {"[]", DesktopPrefs{}},
  };
  for (const auto& c : cases) {
    auto r = read_stored_desktop_prefs(*json::parse(c.input));
    ASSERT_TRUE(r) << c.input << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.input;
  }
}

TEST(DesktopPrefs, ReaderFailsWithTheFirstErrorInKeyOrder) {
  // In the object cases, the reported error belongs to the field read first, not to the key
  // written first. For example, with notchWidth and launchAtLogin both wrong, the launchAtLogin
  // error is reported. In "[false,true,true,true,true,7]", the sixth element falls on
  // notchShortcut, so a string is expected. A 22-element array is one longer than the 21 fields.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"launchAtLogin":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"launchAtLogin":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"notchWidth":null})", "invalid type: unit value, expected a string"},
      {R"({"notchWidth":5,"launchAtLogin":"x"})", "invalid type: string \"x\", expected a boolean"},
      {R"({"notchWidth":{},"autoCheckUpdates":[]})", "invalid type: sequence, expected a boolean"},
      {"[1]", "invalid type: integer `1`, expected a boolean"},
      {R"([false,true,true,true,true,7])", "invalid type: integer `7`, expected a string"},
      {"[false,false,false,false,false,\"\",\"\",\"\",false,false,\"\",false,\"\",\"\",\"\",\"\",\"\",\"\",false,false,"
       "false,false]",
       "invalid length 22, expected fewer elements in array"},
      // Elements are read in order, so a bad element is reported before the length of a long array.
      {"[false,false,false,false,false,3,\"\",\"\",false,false,\"\",false,\"\",\"\",\"\",\"\",\"\",\"\",false,false,"
       "false,false]",
       "invalid type: integer `3`, expected a string"},
      {"\"prefs\"", "invalid type: string \"prefs\", expected struct DesktopPrefs"},
      {"null", "invalid type: unit value, expected struct DesktopPrefs"},
      {"3.5", "invalid type: floating point `3.5`, expected struct DesktopPrefs"},
  };
  for (const auto& [input, error] : cases) {
    auto r = read_stored_desktop_prefs(*json::parse(input));
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error(), error) << input;
  }
}

}  // namespace
}  // namespace ovix::core
