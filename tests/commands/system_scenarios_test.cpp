// The window, link and system commands in the assembled program on the sim backend: each call
// goes through the permission tables and the dispatcher as a page's would, and the side effects
// are read from what the sim recorded.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/shell_harness.h"
#include "core/windows.h"
#include "support.h"

namespace ovix::commands {
namespace {

namespace fs = std::filesystem;
using app::testing::service_origin;
using app::testing::service_url;
using app::testing::ShellHarness;
using platform::sim::OpenerCall;
using testing::describe;
using Strings = std::vector<std::string>;

// Each test runs against a fully started ShellHarness, whose sim records the windows it created,
// every window request, the opener's calls, the tray's icon changes and the notifications sent.
class Program : public ::testing::Test {
 protected:
  // ASSERT_TRUE in SetUp stops the test when the harness fails to start, so no test body runs
  // against a half-started program.
  void SetUp() override { ASSERT_TRUE(h_.start()); }

  // A call from a service page in `label`, or from a page of `origin` when given; the window
  // loads such a page first when it shows another.
  std::string call(const std::string& command, json::Json payload = json::Json::object(),
                   const std::string& label = "main", std::optional<std::string> origin = std::nullopt) {
    app::testing::show_page_of(h_, label, origin.value_or(service_origin()));
    // An empty optional reply becomes "<no reply>", so a missing answer shows up as a string
    // mismatch rather than a crash.
    auto reply = h_.sim.invoke(label, command, std::move(payload));
    return reply ? describe(*reply) : "<no reply>";
  }

  // Every opener call so far, in order; tests compare the whole list, so an extra or missing call
  // fails the check.
  std::vector<OpenerCall> opened() { return h_.sim.sim_opener().calls(); }

  // The window requests recorded for `label`, by name, since the log was last cleared.
  Strings requests_of(const std::string& label) { return h_.sim.sim_windows().request_log(label); }

  ShellHarness h_;
};

// window-1 fails to create, yet the next call gets window-2: a number taken for a failed window is
// not handed out again. The absolute URL asked from window-2 is refused, and that window opens the
// service home. The created list starts with the three windows made at start and has no window-1.
TEST_F(Program, NewWindowsAreNumberedFromOneAndTheNumberIsNotGivenBackOnFailure) {
  h_.sim.sim_windows().fail_create("window-1", "no display");
  EXPECT_EQ(call("open_new_window", {{"path", "/library"}}), "error:no display");

  EXPECT_EQ(call("open_new_window", {{"path", "/library/item?tab=2#notes"}}), "json:\"window-2\"");
  EXPECT_EQ(call("open_new_window", {{"path", "https://evil.example/x"}}, "window-2"), "json:\"window-3\"");
  EXPECT_EQ(call("open_new_window", json::Json::object()), "json:\"window-4\"");

  auto& windows = h_.sim.sim_windows();
  EXPECT_EQ(windows.created(), (Strings{"main", "notch", "overlay", "window-2", "window-3", "window-4"}));
  EXPECT_EQ(windows.find("window-2")->settings.page,
            platform::PageLocation::remote(service_url("/library/item?tab=2#notes")));
  EXPECT_EQ(windows.find("window-3")->settings.page, platform::PageLocation::remote(service_url("/")));
  EXPECT_EQ(windows.find("window-4")->settings.page, platform::PageLocation::remote(service_url("/")));
  // The counter holds the next number to hand out: numbers 1 to 4 were taken, so it reads 5.
  EXPECT_EQ(h_.state().window_counter.load(), 5u);
}

// The desktop refuses every badge: the command still succeeds and the capped count is kept.
TEST_F(Program, TheBadgeIsCappedStoredAndAskedOfMainOnly) {
  // Clearing the log first keeps the requests made at start out of the badge checks below.
  h_.sim.sim_windows().clear_log();
  EXPECT_EQ(call("set_badge_count", {{"count", 5000}}), "json:null");
  EXPECT_EQ(h_.state().badge_count.load(), 999u);

  EXPECT_EQ(call("set_badge_count", {{"count", 0}}), "json:null");
  EXPECT_EQ(h_.state().badge_count.load(), 0u);

  // Collects the count of every SetBadgeCount request on any window: 5000 was asked as 999, and 0
  // was asked as none, clearing the badge.
  std::vector<std::optional<std::int64_t>> asked;
  for (const auto& r : h_.sim.sim_windows().requests()) {
    if (const auto* badge = std::get_if<platform::request::SetBadgeCount>(&r.request)) asked.push_back(badge->count);
  }
  EXPECT_EQ(asked, (std::vector<std::optional<std::int64_t>>{999, std::nullopt}));
  // Both requests went to main; the notch and overlay got none.
  EXPECT_EQ(requests_of("main"), (Strings{"set_badge_count", "set_badge_count"}));
  for (const char* label : {"notch", "overlay"}) EXPECT_TRUE(requests_of(label).empty()) << label;
}

// An application without any window: the count is kept, and there is no window to ask.
using BadgeWithoutMain = testing::CommandFixture;

// The fixture's application has its state but no window: 1200 is still stored as 999, and no
// window request is made.
TEST_F(BadgeWithoutMain, IsStoredAndNothingIsAsked) {
  auto reply = call("set_badge_count", json::Json{{"count", 1200}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(describe(*reply), "json:null");
  EXPECT_EQ(app_.state().badge_count.load(), 999u);
  EXPECT_TRUE(platform_.sim_windows().requests().empty());
}

TEST_F(Program, ThemesEveryWindowButTheNotchAndOverlayAndAlwaysRepaintsTheTray) {
  ASSERT_EQ(call("open_new_window", {{"path", "/a"}}), "json:\"window-1\"");
  auto& windows = h_.sim.sim_windows();
  // Snapshots taken before the theme change, to show at the end that the notch and overlay were
  // left untouched.
  const auto notch_before = windows.find("notch")->background;
  const auto overlay_before = windows.find("overlay")->background;
  windows.clear_log();
  // icon_changes is a running total, so the checks count from this snapshot rather than from zero.
  const auto tray_before = h_.sim.sim_tray().icon_changes();

  EXPECT_EQ(call("set_window_theme", {{"theme", "dark"}}), "json:null");
  for (const char* label : {"main", "window-1"}) {
    // Each themed window gets set_theme, then set_background, in that order.
    EXPECT_EQ(requests_of(label), (Strings{"set_theme", "set_background"})) << label;
    EXPECT_EQ(windows.find(label)->theme, platform::Theme::Dark) << label;
    EXPECT_EQ(windows.find(label)->background, (platform::Rgba{17, 16, 16, 255})) << label;
  }
  EXPECT_EQ(h_.sim.sim_tray().icon_changes(), tray_before + 1);

  // "system" follows the desktop: light only when its flag reads light.
  h_.sim.sim_system().set_light_theme(platform::ThemeScope::Apps, true);
  // Called from window-1, yet main changes: one call themes every window that takes a theme,
  // whichever window asked.
  EXPECT_EQ(call("set_window_theme", {{"theme", "system"}}, "window-1"), "json:null");
  // No theme means the window follows the desktop; the background is light because the flag was
  // set to light.
  EXPECT_EQ(windows.find("main")->theme, std::nullopt);
  EXPECT_EQ(windows.find("main")->background, (platform::Rgba{255, 255, 255, 255}));
  // With the desktop flag unknown, "system" falls back to the dark background.
  h_.sim.sim_system().set_light_theme(platform::ThemeScope::Apps, std::nullopt);
  EXPECT_EQ(call("set_window_theme", {{"theme", "system"}}), "json:null");
  EXPECT_EQ(windows.find("window-1")->background, (platform::Rgba{17, 16, 16, 255}));
  // Three accepted calls, three tray repaints.
  EXPECT_EQ(h_.sim.sim_tray().icon_changes(), tray_before + 3);

  for (const char* label : {"notch", "overlay"}) EXPECT_TRUE(requests_of(label).empty()) << label;
  EXPECT_EQ(windows.find("notch")->theme, std::nullopt);
  EXPECT_EQ(windows.find("notch")->background, notch_before);
  EXPECT_EQ(windows.find("overlay")->background, overlay_before);

  // A word that is not one of the three changes nothing, the tray included.
  windows.clear_log();
  // Refused words make no window request, and the tray count stays at three above the snapshot.
  EXPECT_EQ(call("set_window_theme", {{"theme", "Dark"}}), "error:Theme must be 'light', 'dark', or 'system'.");
  EXPECT_EQ(call("set_window_theme", {{"theme", " light"}}), "error:Theme must be 'light', 'dark', or 'system'.");
  EXPECT_TRUE(windows.requests().empty());
  EXPECT_EQ(h_.sim.sim_tray().icon_changes(), tray_before + 3);
}

TEST_F(Program, LinksGoToTheOpenerNormalisedAndFromEveryPageThatMayAsk) {
  // The link is trimmed and its spaces encoded before it reaches the opener; the page gets null.
  EXPECT_EQ(call("open_external_url", {{"url", "  https://example.com/a b?x=1  "}}), "json:null");
  // The start page and the notch page may ask too.
  EXPECT_EQ(
      call("open_external_url", {{"url", "mailto:help@example.com"}}, "main", std::string(config::LOCAL_PAGE_ORIGIN)),
      "json:null");
  // The notch window, showing a service page, may open links too.
  EXPECT_EQ(call("open_external_url", {{"url", "tel:+1-555-0100"}}, "notch"), "json:null");
  EXPECT_EQ(call("open_external_url", {{"url", "file:///etc/passwd"}}),
            "error:Only http, https, mailto, and tel links can be opened.");
  EXPECT_EQ(call("open_external_url", {{"url", "example.com"}}), "error:Invalid URL.");
  // Only the three accepted links reached the opener, in call order; the refused scheme and the
  // invalid URL never got there.
  EXPECT_EQ(opened(), (std::vector<OpenerCall>{{OpenerCall::Kind::Url, "https://example.com/a%20b?x=1"},
                                               {OpenerCall::Kind::Url, "mailto:help@example.com"},
                                               {OpenerCall::Kind::Url, "tel:+1-555-0100"}}));

  // From here on the opener fails; its message comes back after "Failed to open link: ".
  h_.sim.sim_opener().fail_with("no application handles it");
  EXPECT_EQ(call("open_external_url", {{"url", "https://example.com/"}}),
            "error:Failed to open link: no application handles it");
}

TEST_F(Program, RevealShowsTheTrimmedAbsolutePath) {
  // A path of whitespace only is refused before the opener is asked.
  EXPECT_EQ(call("reveal_in_folder", {{"path", " \t "}}), "error:File path is empty.");
  EXPECT_EQ(call("reveal_in_folder", {{"path", "  /srv/reports/march 2024.pdf\n"}}), "json:null");
  // A relative path is resolved against the process's current directory, as the expected list
  // shows.
  EXPECT_EQ(call("reveal_in_folder", {{"path", "notes.txt"}}), "json:null");
  EXPECT_EQ(opened(),
            (std::vector<OpenerCall>{{OpenerCall::Kind::Reveal, "/srv/reports/march 2024.pdf"},
                                     {OpenerCall::Kind::Reveal, (fs::current_path() / "notes.txt").string()}}));

  h_.sim.sim_opener().fail_with("/srv/gone does not exist");
  // The opener's message is reported after "Could not reveal file: ".
  EXPECT_EQ(call("reveal_in_folder", {{"path", "/srv/gone"}}), "error:Could not reveal file: /srv/gone does not exist");
}

// The log folder lies under the sim's root and does not exist before the call; the command creates
// it and then reveals it.
TEST_F(Program, TheLogFolderIsMadeAndRevealedOrThePathServiceSaysWhy) {
  const auto logs = h_.sim.root() / "logs";
  ASSERT_FALSE(fs::exists(logs));
  EXPECT_EQ(call("open_logs_folder"), "json:null");
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(opened(), (std::vector<OpenerCall>{{OpenerCall::Kind::Reveal, logs.string()}}));

  h_.sim.sim_opener().fail_with("no file manager");
  // An opener failure gets the "Could not open logs folder: " prefix.
  EXPECT_EQ(call("open_logs_folder"), "error:Could not open logs folder: no file manager");

  h_.sim.sim_system().fail_log_dir("the log folder is unknown");
  // A failure of the log-folder lookup is passed on as it stands, with no prefix, and stops before
  // the opener: the count stays at the successful reveal plus the refused one.
  EXPECT_EQ(call("open_logs_folder"), "error:the log folder is unknown");
  EXPECT_EQ(opened().size(), 2u);
}

TEST_F(Program, NotificationsAreTrimmedSkippedOrReportedAndFollowThePreference) {
  auto& sent = h_.sim.sim_notifications();
  // json:true means a notification was shown. A body of spaces is sent as no body, and the notch
  // may send too.
  EXPECT_EQ(call("send_native_notification", {{"input", {{"title", " Build done "}, {"body", "  "}}}}), "json:true");
  EXPECT_EQ(call("send_native_notification", {{"input", {{"title", "Upload"}, {"body", " 3 files "}}}}, "notch"),
            "json:true");
  // A blank title is skipped with json:false rather than an error, and nothing is sent.
  EXPECT_EQ(call("send_native_notification", {{"input", {{"title", "   "}, {"body", "x"}}}}), "json:false");
  ASSERT_EQ(sent.sent().size(), 2u);
  EXPECT_EQ(sent.sent()[0].title, "Build done");
  EXPECT_EQ(sent.sent()[0].body, std::nullopt);
  EXPECT_EQ(sent.sent()[1].title, "Upload");
  EXPECT_EQ(sent.sent()[1].body, "3 files");

  auto prefs = core::default_desktop_prefs();
  prefs.native_notifications = false;
  // rfind(..., 0) == 0 only checks that the reply starts with "json:": the preference change must
  // succeed, but its value is not compared.
  ASSERT_EQ(call("set_desktop_prefs", {{"prefs", core::desktop_prefs_to_value(prefs)}}).rfind("json:", 0), 0u);
  // With the preference off, the call answers false and nothing reaches the service.
  EXPECT_EQ(call("send_native_notification", {{"input", {{"title", "Build done"}}}}), "json:false");
  EXPECT_EQ(sent.sent().size(), 2u);

  prefs.native_notifications = true;
  ASSERT_EQ(call("set_desktop_prefs", {{"prefs", core::desktop_prefs_to_value(prefs)}}).rfind("json:", 0), 0u);
  // A failing service turns into an error with the "Notification failed: " prefix, not into false.
  sent.fail_with("the notification service is not running");
  EXPECT_EQ(call("send_native_notification", {{"input", {{"title", "Build done"}}}}),
            "error:Notification failed: the notification service is not running");
}

// The service answers in its own time: the command replies then, once, with what it said, and
// every other call is answered meanwhile.
TEST_F(Program, ANotificationIsAnsweredWhenTheServiceAnswersAndNothingWaitsForIt) {
  auto& service = h_.sim.sim_notifications();
  // Held answers stay with the service until answer_held releases them by index.
  service.hold_answers(true);
  app::testing::show_page_of(h_, "main", service_origin());
  // Each callback holds the shared_ptr, so the list lives as long as any callback that could still
  // run.
  auto replies = std::make_shared<std::vector<std::string>>();
  const auto notify = [&](const std::string& title) {
    h_.sim.invoke_async(
        "main", "send_native_notification", json::Json{{"input", {{"title", title}}}},
        [replies, title](platform::CommandReply reply) { replies->push_back(title + " " + describe(reply)); });
  };
  notify("Upload done");
  notify("Upload failed");
  // Pumping the loop lets both sends reach the service, where they are held.
  h_.sim.sim_loop().pump();
  ASSERT_EQ(service.held(), 2u);
  EXPECT_TRUE(replies->empty());
  // Another command is answered while two notifications wait, so nothing blocks on the service.
  EXPECT_EQ(call("get_desktop_info").rfind("json:", 0), 0u);

  // The later one first: each reply belongs to its own call.
  ASSERT_TRUE(service.answer_held(1, fail("The name is not activatable")));
  h_.sim.sim_loop().pump();
  EXPECT_EQ(*replies, (Strings{"Upload failed error:Notification failed: The name is not activatable"}));
  ASSERT_TRUE(service.answer_held(0, ok_status()));
  h_.sim.sim_loop().pump();
  EXPECT_EQ(*replies,
            (Strings{"Upload failed error:Notification failed: The name is not activatable", "Upload done json:true"}));
  // An answer is used once: answering index 0 again returns false and adds no reply.
  EXPECT_FALSE(service.answer_held(0, ok_status()));
  h_.sim.sim_loop().pump();
  EXPECT_EQ(replies->size(), 2u);
}

// The program ends while the service has not answered: the page is told, once, and an answer
// that comes after that reaches nothing.
TEST(NotificationAtTheWayOut, IsAnsweredOnceAsEndedWithoutAReply) {
  // The list lives outside the harness's scope, so the replies can be counted after the harness is
  // destroyed.
  auto replies = std::make_shared<std::vector<std::string>>();
  {
    ShellHarness h;
    ASSERT_TRUE(h.start());
    h.sim.sim_notifications().hold_answers(true);
    app::testing::show_page_of(h, "notch", service_origin());
    h.sim.invoke_async("notch", "send_native_notification", json::Json{{"input", {{"title", "Still here?"}}}},
                       [replies](platform::CommandReply reply) { replies->push_back(describe(reply)); });
    h.sim.sim_loop().pump();
    ASSERT_EQ(h.sim.sim_notifications().held(), 1u);
    EXPECT_TRUE(replies->empty());

    // Shutting down answers the held call with an error once; a later answer from the service
    // returns false and reaches nothing.
    h.sim.shut_down();
    EXPECT_EQ(*replies, (Strings{"error:command send_native_notification ended without a reply"}));
    EXPECT_FALSE(h.sim.sim_notifications().answer_held(0, ok_status()));
  }
  // Destroying the harness added no second reply.
  EXPECT_EQ(replies->size(), 1u);
}

// A page shows a notification only through send_native_notification: the notification, dialog
// and link-opening facilities' own commands, which their page scripts call, are refused to every
// page, the service's pages in the main and secondary windows and the notch included.
TEST_F(Program, TheFacilitiesCommandsOfThePageScriptsAreRefusedAndShowNothing) {
  // A secondary window is opened so that the refusal is checked there as well.
  ASSERT_EQ(call("open_new_window", {{"path", "/inbox"}}), "json:\"window-1\"");
  const struct {
    const char* command;
    json::Json payload;
  } cases[] = {
      {"plugin:notification|notify", {{"title", "New message"}, {"body", "from Ada"}}},
      {"plugin:notification|request_permission", json::Json::object()},
      {"plugin:notification|is_permission_granted", json::Json::object()},
      {"plugin:dialog|message", {{"message", "Saved"}}},
      {"plugin:opener|open_url", {{"url", "https://example.com/"}}},
  };
  // Each facility command from each window is refused with "Command <name> not allowed by ACL".
  for (const char* window : {"main", "window-1", "notch"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(call(c.command, c.payload, window), std::string("error:Command ") + c.command + " not allowed by ACL")
          << window;
    }
  }
  // None of the refused calls showed a notification or opened a link, while
  // send_native_notification from the same secondary window still shows one.
  EXPECT_TRUE(h_.sim.sim_notifications().sent().empty());
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(call("send_native_notification", {{"input", {{"title", "New message"}}}}, "window-1"), "json:true");
  EXPECT_EQ(h_.sim.sim_notifications().sent().size(), 1u);
}

}  // namespace
}  // namespace ovix::commands
