// How a program path is written on a desktop entry's Exec line and as a value of the file. The
// expected texts are written out by hand from the format's rules, so that a rule dropped or
// applied twice shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/desktop_entry.h"

namespace ovix::platform {
namespace {

TEST(DesktopExecWord, QuotesOnlyAWordThatHoldsAReservedCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      // Nothing reserved: as it is, so that readers that split the line at spaces find the program.
      {"/usr/bin/ovix-desktop", "/usr/bin/ovix-desktop"},
      {"/opt/ovix_1.2+b=c,d@e:f/ovix-desktop", "/opt/ovix_1.2+b=c,d@e:f/ovix-desktop"},
      {"/tmp/caf\xc3\xa9/ovix", "/tmp/caf\xc3\xa9/ovix"},
      {"/tmp/100%/%u/ovix", "/tmp/100%%/%%u/ovix"},
      {"/tmp/with\rreturn/ovix", "/tmp/with\rreturn/ovix"},
      // Each reserved character alone makes the quotes.
      {"/opt/Ovix Desktop/ovix", "\"/opt/Ovix Desktop/ovix\""},
      {"/tmp/tab\there", "\"/tmp/tab\there\""},
      {"/tmp/two\nlines", "\"/tmp/two\nlines\""},
      {"/tmp/it's", "\"/tmp/it's\""},
      {"/tmp/a>b<c", "\"/tmp/a>b<c\""},
      {"/tmp/~me", "\"/tmp/~me\""},
      {"/tmp/a|b&c;d", "\"/tmp/a|b&c;d\""},
      {"/tmp/*?#", "\"/tmp/*?#\""},
      {"/tmp/(x)", "\"/tmp/(x)\""},
      // Inside the quotes '"', '`', '$' and '\' take a backslash; '%' is doubled there too.
      {"/tmp/\"q\"", "\"/tmp/\\\"q\\\"\""},
      {"/tmp/`id`", "\"/tmp/\\`id\\`\""},
      {"/home/a$HOME", "\"/home/a\\$HOME\""},
      {"/home/back\\slash", "\"/home/back\\\\slash\""},
      {"/tmp/50% off", "\"/tmp/50%% off\""},
      {"", "\"\""},
  };
  for (const auto& [word, written] : cases) EXPECT_EQ(desktop_exec_word(word), written) << word;
}

TEST(DesktopStringValue, EscapesWhatTheFileCannotHoldAsItIsAndRefusesTheRest) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/usr/bin/ovix-desktop %u", "/usr/bin/ovix-desktop %u"},
      {"back\\slash", "back\\\\slash"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      // Only a leading space would be lost to the space around '='.
      {" a b ", "\\sa b "},
      {"", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {std::string("nul\0here", 8), std::nullopt},
      {"bell\a", std::nullopt},
      {"esc\x1b", std::nullopt},
      {"del\x7f", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(desktop_string_value(text), value) << text;
}

// The two rules together: a backslash in a quoted word is four in the file, a dollar sign "\\$".
TEST(DesktopStringValue, ComesOnTopOfTheExecQuoting) {
  EXPECT_EQ(desktop_string_value(desktop_exec_word("/a\\b$c")), "\"/a\\\\\\\\b\\\\$c\"");
  EXPECT_EQ(desktop_string_value(desktop_exec_word("/a b\tc")), "\"/a b\\tc\"");
}

}  // namespace
}  // namespace ovix::platform
