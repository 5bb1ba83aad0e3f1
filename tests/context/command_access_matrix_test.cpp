// The command gate against the permission tables, written down here by hand,
// independently of the capability data in src/context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/url_rules.h"
#include "context/app_context.h"
#include "context/command_access.h"
#include "context/command_names.h"
#include "context/permissions.h"
#include "context/shell_commands.h"
#include "url/url.h"
#include "support/embedded_context.h"

namespace ovix {
namespace {

// Which caller may send which key, one column per caller. B = the built-in page in "main";
// M = service pages in "main" and every "window-*"; N = service pages in "notch";
// O = service pages in "overlay".
constexpr std::string_view GRANTS_BY_CALLER = R"(
| `boot_connect` | yes | - | - | - |
| `cancel_desktop_auth` | - | yes | - | - |
| `check_for_update` | - | yes | - | - |
| `complete_manual_desktop_auth` | - | yes | - | - |
| `get_desktop_info` | - | yes | yes | yes |
| `get_desktop_prefs` | - | yes | yes | yes |
| `install_update` | - | yes | - | - |
| `notch_capture_escape` | - | - | yes | - |
| `notch_capture_screenshot` | - | - | yes | - |
| `notch_focus` | - | - | yes | - |
| `notch_get_geometry` | - | yes | yes | - |
| `notch_open_in_app` | - | - | yes | - |
| `notch_open_privacy_settings` | - | - | yes | - |
| `notch_page_failed` | - | - | yes | - |
| `notch_page_ready` | - | - | yes | - |
| `notch_pause_shortcuts` | - | yes | - | - |
| `notch_set_hit_rect` | - | - | yes | - |
| `notch_set_open` | - | - | yes | - |
| `open_external_url` | yes | yes | yes | - |
| `open_logs_folder` | - | yes | - | - |
| `open_new_window` | - | yes | - | - |
| `overlay_cancel` | - | - | - | yes |
| `overlay_finish_area` | - | - | - | yes |
| `overlay_flash_done` | - | - | - | yes |
| `overlay_frozen_image` | - | - | - | yes |
| event `emit` | - | yes | - | - |
| event `listen` | yes | yes | yes | yes |
| event `unlisten` | yes | yes | yes | yes |
| window `close` | yes | yes | - | - |
| window `hide` | - | yes | - | - |
| window `is_maximized` | yes | yes | - | - |
| window `minimize` | yes | yes | - | - |
| window `set_focus` | - | yes | - | - |
| window `set_theme` | - | yes | - | - |
| window `set_title` | - | yes | - | - |
| window `show` | - | yes | - | - |
| window `start_dragging` | yes | yes | - | - |
| window `toggle_maximize` | yes | yes | - | - |
| `reveal_in_folder` | - | yes | - | - |
| `send_native_notification` | - | yes | yes | - |
| `set_badge_count` | - | yes | - | - |
| `set_desktop_prefs` | - | yes | - | - |
| `set_window_theme` | - | yes | - | - |
| `start_desktop_auth` | - | yes | - | - |
| `toggle_notch_window` | - | yes | - | - |
)";

// The command list with its two identifiers.
constexpr std::string_view PERMISSION_IDENTIFIERS = R"(
| `boot_connect` | "allow-boot-connect" | "deny-boot-connect" |
| `cancel_desktop_auth` | "allow-cancel-desktop-auth" | "deny-cancel-desktop-auth" |
| `check_for_update` | "allow-check-for-update" | "deny-check-for-update" |
| `complete_manual_desktop_auth` | "allow-complete-manual-desktop-auth" | "deny-complete-manual-desktop-auth" |
| `get_desktop_info` | "allow-get-desktop-info" | "deny-get-desktop-info" |
| `get_desktop_prefs` | "allow-get-desktop-prefs" | "deny-get-desktop-prefs" |
| `install_update` | "allow-install-update" | "deny-install-update" |
| `notch_capture_escape` | "allow-notch-capture-escape" | "deny-notch-capture-escape" |
| `notch_capture_screenshot` | "allow-notch-capture-screenshot" | "deny-notch-capture-screenshot" |
| `notch_focus` | "allow-notch-focus" | "deny-notch-focus" |
| `notch_get_geometry` | "allow-notch-get-geometry" | "deny-notch-get-geometry" |
| `notch_open_in_app` | "allow-notch-open-in-app" | "deny-notch-open-in-app" |
| `notch_open_privacy_settings` | "allow-notch-open-privacy-settings" | "deny-notch-open-privacy-settings" |
| `notch_page_failed` | "allow-notch-page-failed" | "deny-notch-page-failed" |
| `notch_page_ready` | "allow-notch-page-ready" | "deny-notch-page-ready" |
| `notch_pause_shortcuts` | "allow-notch-pause-shortcuts" | "deny-notch-pause-shortcuts" |
| `notch_set_hit_rect` | "allow-notch-set-hit-rect" | "deny-notch-set-hit-rect" |
| `notch_set_open` | "allow-notch-set-open" | "deny-notch-set-open" |
| `open_external_url` | "allow-open-external-url" | "deny-open-external-url" |
| `open_logs_folder` | "allow-open-logs-folder" | "deny-open-logs-folder" |
| `open_new_window` | "allow-open-new-window" | "deny-open-new-window" |
| `overlay_cancel` | "allow-overlay-cancel" | "deny-overlay-cancel" |
| `overlay_finish_area` | "allow-overlay-finish-area" | "deny-overlay-finish-area" |
| `overlay_flash_done` | "allow-overlay-flash-done" | "deny-overlay-flash-done" |
| `overlay_frozen_image` | "allow-overlay-frozen-image" | "deny-overlay-frozen-image" |
| `reveal_in_folder` | "allow-reveal-in-folder" | "deny-reveal-in-folder" |
| `send_native_notification` | "allow-send-native-notification" | "deny-send-native-notification" |
| `set_badge_count` | "allow-set-badge-count" | "deny-set-badge-count" |
| `set_desktop_prefs` | "allow-set-desktop-prefs" | "deny-set-desktop-prefs" |
| `set_window_theme` | "allow-set-window-theme" | "deny-set-window-theme" |
| `start_desktop_auth` | "allow-start-desktop-auth" | "deny-start-desktop-auth" |
| `toggle_notch_window` | "allow-toggle-notch-window" | "deny-toggle-notch-window" |
)";

// Index into Row::granted for each caller column of GRANTS_BY_CALLER, in cell order: B reads cell
// 2, O reads cell 5. The caps list in GrantsFollowTheCapabilityTable is indexed by the same
// values, so reordering this enum shifts both.
enum Column { B = 0, M = 1, N = 2, O = 3 };

// One parsed line of GRANTS_BY_CALLER. key is the command name as the gate sees it, with module
// commands rewritten by key_of. granted holds one flag per Column, and a flag is true only when
// its cell reads exactly "yes".
struct Row {
  std::string key;
  bool granted[4];
};

// Splits on '|' and trims spaces from each piece. For "| `a` | yes |" the result is {"", "`a`",
// "yes"}. getline yields nothing after the final bar, so a closing bar adds no empty cell, and a
// piece made only of spaces becomes "".
std::vector<std::string> cells(std::string_view line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in{std::string(line)};
  while (std::getline(in, cell, '|')) {
    const auto b = cell.find_first_not_of(' ');
    const auto e = cell.find_last_not_of(' ');
    // When b is npos the piece holds only spaces and e is npos too, so substr must not be reached
    // with those values.
    out.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
  }
  return out;  // out[0] is the empty text before the first '|'
}

// Removes every occurrence of c, not only at the ends. It is used to drop backticks around command
// names and quotes around identifiers.
std::string strip(std::string text, char c) {
  std::erase(text, c);
  return text;
}

// The shell's naming of module commands: window `close` is sent as "plugin:window|close".
std::string key_of(const std::string& cell) {
  const auto space = cell.find(' ');
  // For "event `listen`" the space is at index 5, giving "plugin:" + "event" + "|" + "listen" =
  // "plugin:event|listen". A cell with no space, such as "`boot_connect`", only loses its
  // backticks.
  if (space == std::string::npos) return strip(cell, '`');
  return "plugin:" + cell.substr(0, space) + "|" + strip(cell.substr(space + 1), '`');
}

std::vector<Row> grant_rows() {
  std::vector<Row> rows;
  std::istringstream in{std::string(GRANTS_BY_CALLER)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto c = cells(line);
    Row row{key_of(c.at(1)), {c.at(2) == "yes", c.at(3) == "yes", c.at(4) == "yes", c.at(5) == "yes"}};
    rows.push_back(row);
  }
  return rows;
}

// The service origin this build talks to, and the parts the caller URLs below are built from, so
// the matrix holds for whatever origin the build is configured with.
const url::Url& service() { return config::production_origin_url(); }
std::string origin() { return std::string(config::PRODUCTION_ORIGIN); }
std::string scheme() { return service().scheme(); }
std::string host() { return service().hostname(); }            // without the port
std::string authority() { return service().host_and_port(); }  // host, then ":port" when one is written
// The written port, or else the scheme's default, so https with no port gives 443. value() throws
// if the scheme has no default port.
std::uint16_t effective_port() { return service().port_or_default().value(); }
// Any scheme other than "https" maps to "https", so a service on http is tested against https and
// the reverse.
std::string other_scheme() { return scheme() == "https" ? "http" : "https"; }

// with_port("h", 8443) gives "h:8443". It is used to write a port explicitly even when the origin
// leaves it out.
std::string with_port(std::string_view host_text, std::uint16_t port) {
  return std::string(host_text) + ":" + std::to_string(port);
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper on a negative char value is undefined
  // behaviour.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// The host with its first letter or digit replaced by a neighbour of the same kind, so the result
// is still a host of the same form (a name stays a name, an address stays an address).
std::string one_letter_off(std::string text) {
  for (char& ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::islower(c)) {
      ch = ch == 'z' ? 'y' : static_cast<char>(ch + 1);
      return text;
    }
    if (std::isdigit(c)) {
      ch = ch == '9' ? '8' : static_cast<char>(ch + 1);
      return text;
    }
  }
  return text;
}

// Every test in this file reads the one table held by the embedded context.
const AppContext& context() { return *ovix::testing::embedded_context(); }
const CommandAccessTable& table() { return context().command_access; }

// Passes the window label in both label positions, as the GateRequest calls below do. A non-empty
// result counts as allowed and an empty one as refused.
bool allowed(std::string_view key, std::string_view window, const PageCaller& caller) {
  return !check_command_access(table(), key, window, window, caller).empty();
}

// One case of the matrix: a display name for failure messages, the window label, the caller, and
// the GRANTS_BY_CALLER column it should receive.
struct Caller {
  std::string name;
  std::string window;
  PageCaller caller;
  int column;  // -1: refused everything
};

// Origins that are not the service's: same host under another scheme or port, hosts that only
// look like it, other schemes, and no origin at all.
std::vector<std::string> foreign_origins() {
  // Several derived texts can coincide. With no port written, authority() equals host(), so the
  // second and fourth entries are the same text, and add keeps only one of them.
  std::vector<std::string> listed = {
      "https://example.com/",
      other_scheme() + "://" + authority() + "/",
      other_scheme() + "://" + with_port(host(), effective_port()) + "/",
      other_scheme() + "://" + host() + "/",
  };
  std::vector<std::string> out;
  // A linear search keeps the first-seen order and drops exact-text duplicates only. Texts that
  // differ only in letter case both stay.
  const auto add = [&out](const std::string& text) {
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  };
  for (const std::string& text : listed) add(text);
  // Other ports of the same host; the port left out is the default port, which is another
  // port when the origin writes one.
  if (service().port().has_value()) add(scheme() + "://" + host() + "/");
  // value() throws if the service scheme has no default port.
  const auto default_port = url::default_port(scheme()).value();
  // One above the service's port, stepping down to 65534 at the top of the range so the result
  // stays a valid port that differs from the service's. For example 443 gives 444.
  const std::uint16_t next_port = effective_port() == 65535 ? 65534 : static_cast<std::uint16_t>(effective_port() + 1);
  for (const std::uint16_t port : {default_port, next_port, std::uint16_t{80}, std::uint16_t{443}, std::uint16_t{8443},
                                   std::uint16_t{8080}, std::uint16_t{1}}) {
    // Skips the service's own port, since that text would be the service origin itself. For https
    // on 443, both default_port and the literal 443 are skipped.
    if (port != effective_port()) add(scheme() + "://" + with_port(host(), port) + "/");
  }
  // Hosts that look like the service's, on the service's own scheme and port.
  const auto on_service_port = [](const std::string& lookalike) {
    const auto port = service().port();
    return scheme() + "://" + (port ? with_port(lookalike, *port) : lookalike) + "/";
  };
  add(on_service_port(host() + ".evil.example"));
  add(on_service_port(host() + ".evil.com"));
  add(on_service_port("evil" + host()));
  add(on_service_port("sub." + host()));
  add(on_service_port("www." + host()));
  // The host with a trailing dot, which must not count as the service's host.
  add(on_service_port(host() + "."));
  add(on_service_port(one_letter_off(host())));
  add(scheme() + "://" + authority() + "@evil.com/");  // the service's text as user info
  add(scheme() + "://evil.com/" + authority() + "/");  // ... and as a path
  add("wss://" + authority() + "/");
  add("ws://" + authority() + "/");
  // The local page scheme combined with the service's authority instead of the local page's own
  // host.
  add(std::string(config::LOCAL_PAGE_SCHEME) + "://" + authority() + "/");
  // The local page scheme on hosts other than its own, and origins of no host at all.
  add("ovix-app://localhost.evil/");
  add("ovix-app://localhost:1234/");
  add("ovix-app://evil/");
  add("file:///index.html");
  add("about:blank");
  // "null" is the text form of an opaque origin.
  add("null");
  add("");
  return out;
}

// Builds every case in the matrix. Local start pages in "main" go to column B. Service pages go to
// M, N or O by window label, including letter-case and port-written variants that must still
// match. Refused cases cover local pages outside "main", every foreign origin in four windows, and
// labels close to the real ones.
std::vector<Caller> callers() {
  const std::string svc = origin();
  // "window-" expected in column M shows that the pattern "window-*" also matches an empty rest
  // after the dash.
  std::vector<Caller> out = {
      {"local page in main", "main", PageCaller::local(), B},
      {"local page by URL in main", "main", PageCaller::from_url("ovix-app://localhost/index.html"), B},
      {"local page origin text in main", "main", PageCaller::from_url(config::LOCAL_PAGE_ORIGIN), B},
      {"service page in main", "main", PageCaller::remote(svc + "/chat/123?x=1#top"), M},
      {"service root in main", "main", PageCaller::remote(svc + "/"), M},
      {"service origin text in main", "main", PageCaller::remote(svc), M},
      {"service page by URL in main", "main", PageCaller::from_url(svc + "/a"), M},
      {"service page in window-7", "window-7", PageCaller::remote(svc + "/a"), M},
      {"service page in window-", "window-", PageCaller::remote(svc + "/a"), M},
      {"service page in window-123", "window-123", PageCaller::remote(svc + "/a"), M},
      {"service origin text in window-7", "window-7", PageCaller::remote(svc), M},
      {"service page in notch", "notch", PageCaller::remote(svc + "/desktop/notch"), N},
      {"service origin text in notch", "notch", PageCaller::remote(svc), N},
      {"service page in overlay", "overlay", PageCaller::remote(svc + "/desktop/overlay"), O},
      {"service origin text in overlay", "overlay", PageCaller::remote(svc), O},
      {"service page, host in capitals", "main", PageCaller::remote(scheme() + "://" + upper(authority()) + "/x"), M},
      {"service page, host in capitals, port written", "main",
       PageCaller::remote(scheme() + "://" + with_port(upper(host()), effective_port()) + "/x"), M},
      {"service page, scheme in capitals", "main", PageCaller::remote(upper(scheme()) + "://" + authority() + "/x"), M},
  };
  // Only when the origin writes no port: writing the default port explicitly must still count as
  // the service.
  if (!service().port().has_value()) {
    out.push_back({"service page, default port written", "main",
                   PageCaller::remote(scheme() + "://" + with_port(host(), effective_port()) + "/x"), M});
  }
  // Local pages are refused in every window except "main", including labels that service pages may
  // use.
  for (const std::string window : {"window-7", "notch", "overlay", "window-", "secondary"}) {
    out.push_back({"local page in " + window, window, PageCaller::local(), -1});
    out.push_back({"local page by URL in " + window, window,
                   PageCaller::from_url(std::string(config::LOCAL_PAGE_ORIGIN) + "/index.html"), -1});
  }
  const std::vector<std::string> windows = {"main", "window-7", "notch", "overlay"};
  // Each foreign origin is tried in the four windows that hold grants, so the case count is four
  // times the size of foreign_origins().
  for (const std::string& window : windows) {
    for (const std::string& url : foreign_origins()) {
      out.push_back({"foreign " + url + " in " + window, window, PageCaller::from_url(url), -1});
    }
  }
  // Labels close to the granted ones: letter case, spaces, appended or prefixed text, "window"
  // with no dash, "window7", and empty. All must get nothing, so label patterns match whole labels
  // exactly and case-sensitively.
  for (const std::string window : {"Main", "MAIN", "main ", " main", "main2", "xmain", "window", "window7", "Window-7",
                                   "NOTCH", "notch-1", "Overlay", "overlay2", ""}) {
    out.push_back({"service page in " + std::string(window), window, PageCaller::remote(origin() + "/"), -1});
  }
  return out;
}

// The derived caller URLs mean what their names say under the configured origin: every service
// caller is the service origin and no foreign one is.
TEST(CommandAccessMatrix, CallerOriginsAreDerivedFromTheConfiguredOrigin) {
  // Checks the test data itself before the gate is trusted with it. Every M, N and O caller must
  // parse to the same origin as the service, and no foreign text may do so.
  const url::Origin svc = service().origin();
  for (const Caller& c : callers()) {
    if (c.column == M || c.column == N || c.column == O) {
      ASSERT_FALSE(c.caller.is_local()) << c.name;
      ASSERT_TRUE(c.caller.parsed_url().has_value()) << c.name;
      EXPECT_TRUE(c.caller.parsed_url()->origin().same_origin(svc)) << c.name;
    }
  }
  for (const std::string& text : foreign_origins()) {
    const auto parsed = url::Url::parse(text);
    // Texts that do not parse are checked only for not being taken as local pages.
    if (parsed) {
      EXPECT_FALSE(parsed->origin().same_origin(svc)) << text;
    }
    EXPECT_FALSE(PageCaller::from_url(text).is_local()) << text;
  }
}

TEST(CommandAccessMatrix, EveryKeyUnderEveryCaller) {
  const auto rows = grant_rows();
  // ASSERT stops the test here, so a table and count that disagree do not produce a flood of
  // per-key failures.
  ASSERT_EQ(rows.size(), 45u) << "rows of GRANTS_BY_CALLER, one per key: a new command's row raises this count by one";
  for (const Caller& c : callers()) {
    for (const Row& row : rows) {
      // A refused caller (-1) expects false everywhere. For "service page in notch" with the
      // notch_get_geometry row "- yes yes -", column N = 2 reads "yes", so the key is expected to
      // be allowed.
      const bool expected = c.column >= 0 && row.granted[c.column];
      EXPECT_EQ(allowed(row.key, c.window, c.caller), expected) << c.name << " calling " << row.key;
    }
  }
}

TEST(CommandAccessMatrix, StartPageGrantsAreExactlyTheBootList) {
  std::set<std::string> granted;
  // Walks the keys actually in the table, not the rows written here, so a table key missing from
  // GRANTS_BY_CALLER still shows up in the comparison.
  for (const auto& [key, grants] : table().allowed) {
    if (allowed(key, "main", PageCaller::local())) granted.insert(key);
  }
  const std::set<std::string> expected = {"boot_connect",
                                          "open_external_url",
                                          "plugin:window|close",
                                          "plugin:window|minimize",
                                          "plugin:window|toggle_maximize",
                                          "plugin:window|is_maximized",
                                          "plugin:window|start_dragging",
                                          "plugin:event|listen",
                                          "plugin:event|unlisten"};
  EXPECT_EQ(granted, expected) << "a command granted to the start page (\"boot\") goes in this list too";
  // Keys granted to service pages but not to the start page are refused for the start page even in
  // "main".
  EXPECT_FALSE(allowed("get_desktop_info", "main", PageCaller::local()));
  EXPECT_FALSE(allowed("get_desktop_prefs", "main", PageCaller::local()));
}

TEST(CommandAccessMatrix, ServicePagesInMainAndSecondaryWindowsHaveTheSameGrantsWithoutBoot) {
  std::set<std::string> in_main;
  std::set<std::string> in_secondary;
  for (const auto& [key, grants] : table().allowed) {
    if (allowed(key, "main", PageCaller::remote(origin() + "/"))) in_main.insert(key);
    if (allowed(key, "window-42", PageCaller::remote(origin() + "/x"))) in_secondary.insert(key);
  }
  // 31 is the number of "yes" cells in column M of GRANTS_BY_CALLER.
  EXPECT_EQ(in_main.size(), 31u) << "keys granted to the \"main\" capability: a command granted to it adds one to "
                                    "this count and to its count in GrantsFollowTheCapabilityTable";
  EXPECT_EQ(in_main, in_secondary);
  // The local-only key is absent even though service pages share the "main" window label with the
  // start page.
  EXPECT_FALSE(in_main.contains("boot_connect"));
}

TEST(CommandAccessMatrix, KeysThatAreNotInTheTableAreRefusedForEveryCaller) {
  // Near misses of real keys (letter case, spaces, dashes, truncation), module commands not in the
  // table, malformed module keys, the manifest name and a permission identifier. Every caller,
  // including those holding grants, must be refused each one, so a key is matched only by its
  // exact text.
  const std::vector<std::string> keys = {
      "boot-connect",
      "BOOT_CONNECT",
      "boot_connect ",
      " boot_connect",
      "bootconnect",
      "boot_connec",
      "get-desktop-info",
      "plugin:window|Close",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|maximize",
      "plugin:window|unmaximize",
      "plugin:window|title",
      "plugin:window|inner_size",
      "plugin:window|destroy",
      "plugin:event|emit_to",
      "plugin:webview|create_webview",
      "plugin:app|version",
      "plugin:path|resolve_directory",
      "plugin:tray|new",
      "plugin:menu|new",
      "plugin:image|new",
      "plugin:resources|close",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:dialog|message",
      "plugin:dialog|confirm",
      "plugin:notification|notify",
      "plugin:notification|request_permission",
      "plugin:clipboard-manager|read_text",
      "plugin:os|platform",
      "plugin:process|exit",
      "plugin:process|restart",
      "plugin:store|set",
      "plugin:autostart|enable",
      "plugin:global-shortcut|register",
      "plugin:deep-link|get_current",
      "plugin:updater|check",
      "plugin:log|log",
      "plugin:positioner|move_window",
      "plugin:window-state|save_window_state",
      "window|close",
      "plugin:window|",
      "plugin:|close",
      "__app-acl__",
      "allow-boot-connect",
      "",
  };
  for (const Caller& c : callers()) {
    for (const std::string& key : keys) {
      EXPECT_FALSE(allowed(key, c.window, c.caller)) << c.name << " calling " << key;
    }
  }
}

TEST(CommandAccessMatrix, TableHoldsExactlyTheGrantsWrittenHereAndNoDenialsOrScopes) {
  const auto rows = grant_rows();
  std::set<std::string> expected_keys;
  std::size_t expected_grants = 0;
  for (const Row& row : rows) {
    expected_keys.insert(row.key);
    // Adds one per "yes" cell, giving 9 + 31 + 16 + 8 = 64 for the four columns.
    for (const bool g : row.granted) expected_grants += g ? 1 : 0;
  }
  std::set<std::string> keys;
  for (const auto& [key, grants] : table().allowed) keys.insert(key);
  EXPECT_EQ(keys, expected_keys) << "the keys of GRANTS_BY_CALLER: each key of the table has its row there";
  // 45 keys: 32 own commands, 10 window commands and 3 event commands.
  EXPECT_EQ(table().allowed.size(), 45u) << "keys in the table: a new command adds one to this count";
  // A key has one grant per capability that grants it; the manifest's permissions are counted apart.
  EXPECT_EQ(expected_grants, 64u) << "\"yes\" cells of GRANTS_BY_CALLER: a new command adds its number of \"yes\" "
                                     "cells to this count and to grant_count's below";
  EXPECT_EQ(table().grant_count(), 64u) << "grants in the table, one per key and capability that grants it: a new "
                                           "command adds the number of capabilities that grant it";
  // The table is expected to hold only allow grants: no denied entries and no scopes, with
  // gate_own_commands set.
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().global_scopes.empty());
  EXPECT_TRUE(table().gate_own_commands);
}

// The capability table: context, window patterns, number of commands; grants come in
// capability order and each column has exactly one grant.
TEST(CommandAccessMatrix, GrantsFollowTheCapabilityTable) {
  struct Expected {
    std::string capability;
    bool local;
    std::vector<std::string> windows;
    std::size_t commands;
  };
  const std::vector<Expected> caps = {{"boot", true, {"main"}, 9},
                                      {"main", false, {"main", "window-*"}, 31},
                                      {"notch", false, {"notch"}, 16},
                                      {"overlay", false, {"overlay"}, 8}};
  std::map<std::string, std::size_t> counts;
  const auto rows = grant_rows();
  for (const Row& row : rows) {
    const auto it = table().allowed.find(row.key);
    ASSERT_NE(it, table().allowed.end()) << row.key;
    const auto& grants = it->second;
    std::size_t g = 0;
    for (int col = B; col <= O; ++col) {
      if (!row.granted[col]) continue;
      // Fails before indexing when the table holds fewer grants than the row has "yes" cells.
      ASSERT_LT(g, grants.size()) << row.key;
      const CommandGrant& grant = grants[g++];
      // caps is indexed by Column value, so col B reads the "boot" entry.
      const Expected& cap = caps[static_cast<std::size_t>(col)];
      EXPECT_EQ(grant.capability, cap.capability) << row.key;
      EXPECT_EQ(grant.context.is_local(), cap.local) << row.key;
      if (!cap.local) {
        ASSERT_TRUE(grant.context.remote.has_value());
        EXPECT_EQ(grant.context.remote->text(), origin() + "/*");
      }
      std::vector<std::string> windows;
      for (const LabelPattern& p : grant.window_patterns) windows.push_back(p.text());
      EXPECT_EQ(windows, cap.windows) << row.key;
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_id.has_value());
      ++counts[cap.capability];
    }
    // After all columns are consumed, the key must have no grants beyond its "yes" cells.
    EXPECT_EQ(g, grants.size()) << row.key;
  }
  for (const Expected& cap : caps) {
    // The per-capability totals must equal the commands column of caps, which in turn equals the
    // "yes" count of each column in GRANTS_BY_CALLER.
    EXPECT_EQ(counts[cap.capability], cap.commands)
        << "keys granted to the \"" << cap.capability << "\" capability: a command granted to it adds one to its "
        << "count in the list above";
  }
}

TEST(PermissionIdentifiers, TheAppManifestHasAnAllowAndADenyEntryPerCommand) {
  const PermissionManifests& manifests = table().permission_manifests;
  // The app's own permissions are stored under the manifest name "__app-acl__", which must not be
  // a command key.
  const auto app = manifests.find("__app-acl__");
  ASSERT_NE(app, manifests.end());
  const PermissionManifest& manifest = app->second;
  EXPECT_FALSE(manifest.default_permission_set.has_value());
  // 64 is 32 commands times one allow and one deny permission each.
  EXPECT_EQ(manifest.permissions.size(), 64u)
      << "the manifest's permissions, an allow and a deny per own command: a new command adds two to this count";

  std::istringstream in{std::string(PERMISSION_IDENTIFIERS)};
  std::string line;
  std::size_t n = 0;
  std::set<std::string> commands;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto c = cells(line);
    const std::string command = strip(c.at(1), '`');
    const std::string allow = strip(c.at(2), '"');
    const std::string deny = strip(c.at(3), '"');
    commands.insert(command);
    const Permission* a = manifest.find(allow);
    const Permission* d = manifest.find(deny);
    ASSERT_NE(a, nullptr) << allow;
    ASSERT_NE(d, nullptr) << deny;
    EXPECT_EQ(a->identifier, allow);
    // Each allow permission must allow exactly its own command and deny nothing. Its deny
    // counterpart mirrors this below.
    EXPECT_EQ(a->allowed_commands, std::vector<std::string>{command});
    EXPECT_TRUE(a->denied_commands.empty());
    EXPECT_EQ(d->identifier, deny);
    EXPECT_EQ(d->denied_commands, std::vector<std::string>{command});
    EXPECT_TRUE(d->allowed_commands.empty());
    ++n;
  }
  EXPECT_EQ(n, 32u) << "rows of PERMISSION_IDENTIFIERS: a new command's row raises this count by one";
  // The shared list of command names is the list above.
  EXPECT_EQ(std::set<std::string>(OWN_COMMAND_NAMES.begin(), OWN_COMMAND_NAMES.end()), commands)
      << "each name of OWN_COMMAND_NAMES has its row in PERMISSION_IDENTIFIERS";
  // Ordered by identifier, byte-wise: the 32 allow permissions, then the 32 deny permissions.
  std::size_t index = 0;
  // Relies on the manifest's iteration order being by identifier. Because "allow-" sorts before
  // "deny-" byte-wise, the first 32 entries must all be allow permissions.
  for (const auto& [id, permission] : manifest.permissions) {
    EXPECT_EQ(id.starts_with("allow-"), index < 32)
        << id << " at " << index << ": the allow identifiers come first, one per command; a new command adds one to "
        << "the bound of index";
    ++index;
  }
  // There is no default set, lookup is exact, and the underscore form of a command name is not an
  // identifier.
  EXPECT_EQ(manifest.find("default"), nullptr);
  EXPECT_EQ(manifest.find("allow-boot_connect"), nullptr);
  EXPECT_EQ(manifest.find("allow-notch-open-in-app")->allowed_commands, std::vector<std::string>{"notch_open_in_app"});
}

TEST(CommandAccessTexts, RefusalAndNotFoundTexts) {
  EXPECT_EQ(command_not_allowed_text("boot-connect"), "Command boot-connect not allowed by ACL");
  EXPECT_EQ(command_not_found_text("plugin:window|close"), "Command plugin:window|close not found");
  // Uses the start page in "main" asking for a key granted only to service pages. The refusal text
  // must match the form produced by command_not_allowed_text.
  const auto refused = gate_command(table(), GateRequest{"get_desktop_info", "main", "main", PageCaller::local(), {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command get_desktop_info not allowed by ACL");
}

// Mend: a window command that names a target may only target a window the caller's capability covers.
TEST(WindowTargets, WindowCommandsMayOnlyTargetCoveredWindows) {
  const PageCaller service = PageCaller::remote(origin() + "/");
  // A nullopt target means the command names no window, which the gate accepts wherever the key
  // itself is granted.
  const auto gate = [](std::string_view key, std::string_view window, const PageCaller& caller,
                       std::optional<std::string_view> target) {
    return gate_command(table(), GateRequest{key, window, window, caller, target}).ok();
  };
  // Six window commands granted to the "main" capability. Each is sent from "main" and from a
  // secondary window.
  for (const std::string_view key :
       {shell_command::WINDOW_SHOW, shell_command::WINDOW_HIDE, shell_command::WINDOW_CLOSE,
        shell_command::WINDOW_SET_TITLE, shell_command::WINDOW_SET_FOCUS, shell_command::WINDOW_MINIMIZE}) {
    for (const std::string_view window : {"main", "window-7"}) {
      EXPECT_FALSE(gate(key, window, service, "notch")) << key << " from " << window;
      EXPECT_FALSE(gate(key, window, service, "overlay")) << key << " from " << window;
      // "Main" is refused, so target labels are compared case-sensitively, just like caller
      // labels.
      EXPECT_FALSE(gate(key, window, service, "Main")) << key << " from " << window;
      EXPECT_TRUE(gate(key, window, service, "main")) << key << " from " << window;
      // Allowed from "main" because "window-3" matches the capability's "window-*" pattern.
      EXPECT_TRUE(gate(key, window, service, "window-3")) << key << " from " << window;
      EXPECT_TRUE(gate(key, window, service, std::nullopt)) << key << " from " << window;
    }
  }
  // The start page may close/minimize "main" and nothing else.
  EXPECT_TRUE(gate(shell_command::WINDOW_CLOSE, "main", PageCaller::local(), "main"));
  EXPECT_FALSE(gate(shell_command::WINDOW_CLOSE, "main", PageCaller::local(), "notch"));
  EXPECT_FALSE(gate(shell_command::WINDOW_MINIMIZE, "main", PageCaller::local(), "window-1"));
  // Notch and overlay pages have no window grants at all.
  EXPECT_FALSE(gate(shell_command::WINDOW_HIDE, "notch", service, "notch"));
  EXPECT_FALSE(gate(shell_command::WINDOW_SHOW, "overlay", service, std::nullopt));
  // Non-window commands ignore a target.
  EXPECT_TRUE(gate(shell_command::EVENT_LISTEN, "notch", service, "main"));
}

}  // namespace
}  // namespace ovix
