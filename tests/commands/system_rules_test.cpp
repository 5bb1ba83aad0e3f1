// The rules of the window, link and system commands, one table each.
#include <gtest/gtest.h>

#include <limits>

#include "commands/system_commands.h"
#include "config/url_rules.h"
#include "core/windows.h"

namespace ovix::commands {
namespace {

// Builds a full link on the production origin, so a table case can hold an absolute service URL;
// new_window_path still refuses it and opens "/".
std::string service(const std::string& path) { return std::string(config::PRODUCTION_ORIGIN) + path; }

// Anything that is not a plain in-app path falls back to "/": a missing or empty path, a relative
// "library", a leading space, a scheme-relative "//" or "/\" host, an absolute URL (even the
// service's own), and the /pricing paths. An accepted path is normalised. For example, "/a b/../c"
// loses "a b" to the "..", giving "/c", and "/search?q=a b" keeps its query with the space sent as
// %20.
TEST(NewWindowPath, OpensTheInAppPathOrTheServiceHome) {
  struct Case {
    std::optional<std::string> path;
    std::string opens;
  };
  const Case cases[] = {
      {std::nullopt, "/"},
      {"", "/"},
      {"/", "/"},
      {"/library/item?tab=2#notes", "/library/item?tab=2#notes"},
      {"/a b/../c", "/c"},
      {"/search?q=a b", "/search?q=a%20b"},
      {"library", "/"},
      {"//evil.example/x", "/"},
      {"/\\evil.example/x", "/"},
      {"https://evil.example/x", "/"},
      {service("/library"), "/"},
      {"/pricing", "/"},
      {"/pricing/team", "/"},
      {" /library", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(new_window_path(c.path), c.opens) << c.path.value_or("<none>");
  }
}

// stored is what capped_badge_count keeps, the smaller of the count and 999. shown is what
// badge_request_count asks of the desktop for that stored value: nothing for 0, which clears the
// badge, and otherwise the same number as an int64. For example, 5000 is stored as 999 and shown
// as 999, and the largest uint32 also ends at 999.
TEST(BadgeCount, IsCappedAndZeroClearsTheBadge) {
  struct Case {
    std::uint32_t count;
    std::uint32_t stored;
    std::optional<std::int64_t> shown;
  };
  const Case cases[] = {
      {0, 0, std::nullopt},
      {1, 1, 1},
      {998, 998, 998},
      {999, 999, 999},
      {1000, 999, 999},
      {5000, 999, 999},
      {std::numeric_limits<std::uint32_t>::max(), 999, 999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capped_badge_count(c.count), c.stored) << c.count;
    EXPECT_EQ(badge_request_count(capped_badge_count(c.count)), c.shown) << c.count;
  }
}

// read_theme_word accepts only the three exact lower-case words, with no trimming. "system" gives
// no fixed theme, and its background is the light one only when the desktop flag is true; false
// and an unknown flag both give the dark background.
TEST(WindowThemeRule, WordsAreExactAndSystemFollowsTheDesktopFlag) {
  using platform::Theme;
  const WindowTheme light{Theme::Light, {255, 255, 255, 255}};
  const WindowTheme dark{Theme::Dark, {17, 16, 16, 255}};
  const WindowTheme system_light{std::nullopt, {255, 255, 255, 255}};
  const WindowTheme system_dark{std::nullopt, {17, 16, 16, 255}};
  struct Case {
    const char* word;
    std::optional<bool> apps_light;
    std::optional<WindowTheme> gives;
  };
  const Case cases[] = {
      {"light", std::nullopt, light},  {"light", false, light},        {"dark", true, dark},
      {"system", true, system_light},  {"system", false, system_dark}, {"system", std::nullopt, system_dark},
      {"Light", true, std::nullopt},   {"DARK", true, std::nullopt},   {" dark", true, std::nullopt},
      {"system ", true, std::nullopt}, {"", true, std::nullopt},       {"auto", true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto word = read_theme_word(c.word);
    std::optional<WindowTheme> got;
    // A refused word leaves got empty, so a none in the table stands for read_theme_word's
    // refusal; window_theme is only reached for the three words.
    if (word) got = window_theme(*word, c.apps_light);
    EXPECT_EQ(got, c.gives) << '"' << c.word << '"';
  }
}

// Numbered secondary windows take the theme like main does; the notch and overlay labels from
// core/windows.h never do.
TEST(WindowThemeRule, TheNotchAndOverlayAreNeverThemed) {
  for (const char* label : {"main", "window-1", "window-12"}) EXPECT_TRUE(takes_window_theme(label)) << label;
  for (const char* label : {core::kNotchLabel, core::kOverlayLabel}) EXPECT_FALSE(takes_window_theme(label)) << label;
}

// Title and body are trimmed at both ends, Unicode spaces such as U+00A0, U+2003 and U+3000
// included, while inner spacing is kept ("All  green"). A title that trims to empty, or the switch
// being off, shows nothing; a body that trims to empty becomes no body.
TEST(NotificationRule, SkipsWhenSwitchedOffOrUntitledAndTrimsBoth) {
  struct Case {
    bool enabled;
    std::string title;
    std::optional<std::string> body;
    std::optional<platform::Notification> shows;
  };
  const Case cases[] = {
      {false, "Build done", "All green", std::nullopt},
      {true, "", "body", std::nullopt},
      {true, " \t\n", "body", std::nullopt},
      {true, "\u3000\u00a0", std::nullopt, std::nullopt},
      {true, "Build done", "All green", platform::Notification{"Build done", "All green"}},
      {true, "  Build done \n", "  All  green  ", platform::Notification{"Build done", "All  green"}},
      {true, "\u00a0Title\u2003", std::nullopt, platform::Notification{"Title", std::nullopt}},
      {true, "Title", "", platform::Notification{"Title", std::nullopt}},
      {true, "Title", "  \u3000 ", platform::Notification{"Title", std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_to_show(c.enabled, core::NativeNotificationInput{c.title, c.body}), c.shows)
        << c.enabled << " '" << c.title << "'";
  }
}

// Expected values are the normalised link or the error text. The scheme and host are lower-cased,
// port 443 is dropped from https, an empty path becomes "/", spaces and non-ASCII characters are
// percent-encoded as UTF-8, and user info is kept. Text that parses with another scheme gets the
// scheme message; text that does not parse as an absolute URL gets "Invalid URL.".
TEST(ExternalUrlRule, OpensTheNormalisedLinkOfFourSchemesOnly) {
  const std::string invalid = "error:Invalid URL.";
  const std::string scheme = "error:Only http, https, mailto, and tel links can be opened.";
  struct Case {
    std::string url;
    std::string gives;
  };
  const Case cases[] = {
      {"https://example.com/docs", "https://example.com/docs"},
      {"  https://example.com/a b?q=c d#e f  ", "https://example.com/a%20b?q=c%20d#e%20f"},
      {"\u00a0https://example.com\u3000", "https://example.com/"},
      {"HTTPS://Example.COM:443/", "https://example.com/"},
      {"http://example.com", "http://example.com/"},
      {"https://example.com/\u00e9t\u00e9", "https://example.com/%C3%A9t%C3%A9"},
      {"https://user:pw@example.com/", "https://user:pw@example.com/"},
      {"mailto:someone@example.com?subject=Hi there", "mailto:someone@example.com?subject=Hi%20there"},
      {"tel:+1-555-0100", "tel:+1-555-0100"},
      {"file:///etc/passwd", scheme},
      {"javascript:alert(1)", scheme},
      {"ftp://example.com/", scheme},
      {"ovix://notch", scheme},
      {"data:text/html,<b>x</b>", scheme},
      {"Mailto:someone@example.com", "mailto:someone@example.com"},
      {"example.com", invalid},
      {"/relative/path", invalid},
      {"", invalid},
      {"   ", invalid},
      {"https://", invalid},
      {"http://exa mple.com/", invalid},
      {"https://[::1", invalid},
  };
  for (const auto& c : cases) {
    auto got = external_url_to_open(c.url);
    // The "error:" prefix lets a success and a failure share one string column of the table.
    EXPECT_EQ(got ? *got : "error:" + got.error(), c.gives) << c.url;
  }
}

}  // namespace
}  // namespace ovix::commands
