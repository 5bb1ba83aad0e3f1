// Downloads, titles, the notch page's loads, permission answers and the navigation handlers.
#include <gtest/gtest.h>

#include "core/navigation.h"
#include "app/webview_handlers.h"
#include "app/windows.h"
#include "notch/window.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using platform::PermissionDecision;
using platform::PermissionKind;
using testing::ShellHarness;
using Strings = std::vector<std::string>;

// The service origin is computed once. kLocal is the origin the program's own pages are served
// under.
const std::string kService = testing::service_origin();
constexpr const char* kLocal = "ovix-app://localhost";

// Four finished downloads give three announcements. The one with no path is dropped, a failure is
// still sent with success false, and the path is passed as given.
TEST(Downloads, AFinishedDownloadWithAPathIsAnnouncedToEveryWindow) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  auto& finished = h.sim.sim_windows().find("main")->settings.on_download_finished;
  h.sim.sim_events().clear();

  finished("main", {testing::service_url("/f"), std::filesystem::path("/home/me/Downloads/report 1.pdf"), true});
  finished("main", {testing::service_url("/g"), std::nullopt, true});
  finished("main", {testing::service_url("/h"), std::filesystem::path("/tmp/part.bin"), false});
  // The last part of "/tmp/x/.." is "..", which is not used as a file name, so "file" is sent
  // instead.
  finished("main", {testing::service_url("/i"), std::filesystem::path("/tmp/x/.."), true});
  EXPECT_EQ(h.sim.sim_events().emitted(),
            (std::vector<platform::sim::Emission>{
                {"", "desktop:download-finished",
                 R"({"path":"/home/me/Downloads/report 1.pdf","fileName":"report 1.pdf","success":true})"},
                {"", "desktop:download-finished", R"({"path":"/tmp/part.bin","fileName":"part.bin","success":false})"},
                {"", "desktop:download-finished", R"({"path":"/tmp/x/..","fileName":"file","success":true})"},
            }));
}

// A requested download is allowed and its destination is left unchanged.
TEST(Downloads, AreNeverRefusedOrRedirected) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  platform::DownloadRequested download{testing::service_url("/f"), "/home/me/Downloads/f.pdf"};
  EXPECT_TRUE(h.sim.sim_windows().find("main")->settings.on_download_requested("main", download));
  EXPECT_EQ(download.destination, "/home/me/Downloads/f.pdf");
}

// Titles are trimmed, including no-break space, em space and tab. A blank title, or the product
// name alone in any case, gives "Ovix". Longer titles, even ones containing the name, and "ovix2"
// stay as they are.
TEST(Titles, FollowThePageWithTheProductNameAlwaysInOneCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Ovix"},       {"   ", "Ovix"},     {"\u00a0\u2003\t", "Ovix"}, {"OVIX", "Ovix"},
      {"ovix", "Ovix"},   {" oViX\n", "Ovix"}, {"  Library  ", "Library"}, {"Ovix — Library", "Ovix — Library"},
      {"ovix2", "ovix2"},
  };
  for (const auto& [page, window] : cases) EXPECT_EQ(window_title_for_page_title(page), window) << page;

  ShellHarness h;
  ASSERT_TRUE(h.start());
  auto label = open_secondary_window(h.app, "/");
  ASSERT_TRUE(label);
  // The live callback applies the same rule to a secondary window and leaves main's title alone.
  h.sim.sim_windows().find(*label)->settings.on_title_changed(*label, "  Research  ");
  EXPECT_EQ(h.sim.sim_windows().find(*label)->title, "Research");
  EXPECT_EQ(h.sim.sim_windows().find("main")->title, "Ovix");
}

// The panel is made ready, given a hit rectangle and opened. A Finished load then changes nothing.
// A Started load clears ready, open, interactive and the rectangle, and hides the window.
TEST(NotchPageLoad, AStartedLoadResetsAndHidesThePanelAndAFinishedOneDoesNothing) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  auto& state = h.state();
  // The page reports ready, sets its rectangle, and the panel is opened.
  ASSERT_EQ(h.sim.invoke("notch", "notch_page_ready")->text, "null");
  ASSERT_EQ(h.sim.invoke("notch", "notch_set_hit_rect", json::Json::parse(R"({"rect":[1,2,3,4]})"))->text, "null");
  ASSERT_EQ(testing::invoke_from_service(h, "main", "toggle_notch_window")->text, "null");
  ASSERT_TRUE(state.notch_open.load() && state.notch_interactive.load());
  // Time moves on 30 seconds and threads settle before the log is cleared. That way loading_since
  // can be told apart from start-up time, and only the load events' requests remain.
  h.sim.sim_clock().advance(std::chrono::seconds(30));
  h.settle_threads();
  auto& on_load = h.sim.sim_windows().find("notch")->settings.on_page_load;
  h.sim.sim_windows().clear_log();

  on_load("notch", testing::service_url("/desktop/notch"), platform::PageLoadEvent::Finished);
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  EXPECT_TRUE(state.notch_ready.load());

  on_load("notch", testing::service_url("/desktop/notch"), platform::PageLoadEvent::Started);
  EXPECT_FALSE(state.notch_ready.load() || state.notch_open.load() || state.notch_interactive.load());
  EXPECT_EQ(state.hit_rect.copy(), core::HitRect{});
  EXPECT_EQ(state.notch_reload.copy()->loading_since, h.sim.clock().now());
  // Cursor events are switched back to ignored before the hide.
  EXPECT_EQ(h.sim.sim_windows().request_log("notch"), (Strings{"set_ignore_cursor_events", "hide"}));
}

// Main and secondary windows share one answer column and the notch has a stricter one. The notch
// allows only microphone, clipboard read and autoplay, while app windows also allow notifications
// and repeated downloads. Unknown is denied everywhere.
TEST(Permissions, EachWindowKindAnswersFromItsTable) {
  struct Row {
    PermissionKind kind;
    PermissionDecision app_window;
    PermissionDecision notch;
  };
  constexpr auto A = PermissionDecision::Allow;
  constexpr auto D = PermissionDecision::Deny;
  const Row rows[] = {
      {PermissionKind::Microphone, A, A},
      {PermissionKind::Camera, D, D},
      {PermissionKind::Geolocation, D, D},
      {PermissionKind::Notifications, A, D},
      {PermissionKind::OtherSensors, D, D},
      {PermissionKind::ClipboardRead, A, A},
      {PermissionKind::MultipleAutomaticDownloads, A, D},
      {PermissionKind::FileReadWrite, D, D},
      {PermissionKind::Autoplay, A, A},
      {PermissionKind::LocalFonts, D, D},
      {PermissionKind::MidiSystemExclusiveMessages, D, D},
      {PermissionKind::WindowManagement, D, D},
      {PermissionKind::Unknown, D, D},
  };
  ShellHarness h;
  ASSERT_TRUE(h.start());
  auto label = open_secondary_window(h.app, "/");
  ASSERT_TRUE(label);
  auto& windows = h.sim.sim_windows();
  for (const auto& row : rows) {
    // On failure, the kind is printed as its number.
    const int kind = static_cast<int>(row.kind);
    EXPECT_EQ(windows.find("main")->settings.on_permission({"main", kService}, row.kind), row.app_window) << kind;
    EXPECT_EQ(windows.find(*label)->settings.on_permission({*label, kService}, row.kind), row.app_window) << kind;
    EXPECT_EQ(windows.find("notch")->settings.on_permission({"notch", kService}, row.kind), row.notch) << kind;
  }
}

// Main accepts only its local origin and the service origin, including its spelled-out form. It
// denies another scheme, a look-alike host, another port, "null" and another local host. The other
// windows deny even origins main accepts.
TEST(Permissions, AreDeniedToPagesTheWindowIsNotMeantToShow) {
  struct Case {
    const char* window;
    std::string origin;
    PermissionDecision microphone;
  };
  const Case cases[] = {
      {"main", kLocal, PermissionDecision::Allow},
      {"main", testing::service_url("/"), PermissionDecision::Allow},
      {"main", testing::service_origin_spelled_out(), PermissionDecision::Allow},
      {"main", testing::service_host_over_other_scheme(), PermissionDecision::Deny},
      {"main", "https://evil.example", PermissionDecision::Deny},
      {"main", testing::look_alike_service_origin(), PermissionDecision::Deny},
      {"main", testing::service_host_on_other_port(), PermissionDecision::Deny},
      {"main", "null", PermissionDecision::Deny},
      {"main", "ovix-app://other", PermissionDecision::Deny},
      {"window-1", kLocal, PermissionDecision::Deny},
      {"window-1", "https://evil.example", PermissionDecision::Deny},
      {"notch", kLocal, PermissionDecision::Deny},
      {"notch", "https://evil.example", PermissionDecision::Deny},
      {"overlay", kService, PermissionDecision::Deny},
  };
  for (const auto& c : cases) {
    const platform::PageCaller caller{c.window, c.origin};
    // Every window except the notch goes through main_kind_filter, so that filter also decides by
    // window label: window-1 and the overlay are denied where main is allowed.
    const auto answer = std::string(c.window) == "notch" ? notch::notch_kind_filter(caller, PermissionKind::Microphone)
                                                         : main_kind_filter(caller, PermissionKind::Microphone);
    EXPECT_EQ(answer, c.microphone) << c.window << " " << c.origin;
  }
  // The notch filter denies a caller from another window even when the origin is the service.
  EXPECT_EQ(notch::notch_kind_filter({"main", kService}, PermissionKind::Microphone), PermissionDecision::Deny);
}

// The start page as the program serves it: its origin comes from the scheme and host the program
// serves its own pages under, and the permission answer compares it with the local page origin
// the rules name. Should the two part, the start page would lose the microphone.
TEST(Permissions, TheStartPageAsServedInMainMayUseTheMicrophone) {
  // The start page as actually served in main has its media request granted, which checks the
  // served origin against the one the rules name.
  ShellHarness h;
  ASSERT_TRUE(h.start());
  EXPECT_TRUE(h.sim.sim_windows().media_request("main", true, false));
}

// on_navigation returns whether the page loads in place. Local pages, /library and about:blank
// load. /pricing, https and mailto go to the opener, while javascript and file URLs go nowhere. A
// fresh harness per case keeps opener calls separate.
TEST(Navigation, TheServiceLoadsInPlaceAndEverythingOutsideGoesToTheBrowserOrNowhere) {
  struct Case {
    std::string url;
    bool loads;
    std::optional<std::string> opened;  // none: nothing opened
  };
  const Case cases[] = {
      {"ovix-app://localhost/index.html", true, std::nullopt},
      {testing::service_url("/library"), true, std::nullopt},
      {"about:blank", true, std::nullopt},
      {testing::service_url("/pricing"), false, testing::service_url("/pricing")},
      {"https://example.com/a", false, "https://example.com/a"},
      {"mailto:team@example.com", false, "mailto:team@example.com"},
      {"javascript:alert(1)", false, std::nullopt},
      {"file:///etc/passwd", false, std::nullopt},
  };
  for (const auto& c : cases) {
    ShellHarness h;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.sim.sim_windows().find("main")->settings.on_navigation(c.url), c.loads) << c.url;
    const auto calls = h.sim.sim_opener().calls();
    if (c.opened) {
      EXPECT_EQ(calls, (std::vector<platform::sim::OpenerCall>{{platform::sim::OpenerCall::Kind::Url, *c.opened}}));
    } else {
      EXPECT_TRUE(calls.empty()) << c.url;
    }
  }
}

// All three windows deny every new-window request. Openable links go to the opener once per
// window, and javascript and about:blank go nowhere.
TEST(Navigation, NewWindowRequestsOpenLinksInTheBrowserAndNeverAWindow) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {testing::service_url("/library"), testing::service_url("/library")},  // a page script's window.open
      {"https://example.com/", "https://example.com/"},                      // a target="_blank" link
      {"tel:+4912345", "tel:+4912345"},
      {"javascript:void(0)", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& [url, opened] : cases) {
    ShellHarness h;
    ASSERT_TRUE(h.start());
    // The opener fails, yet the answer and the call count stay the same.
    h.sim.sim_opener().fail_with("no browser");  // a failure to open changes nothing
    for (const auto* label : {"main", "notch", "overlay"}) {
      EXPECT_EQ(h.sim.sim_windows().find(label)->settings.on_new_window(url, {}), platform::NewWindowResponse::Deny);
    }
    // Three windows each pass the link on once, so an openable URL makes three calls.
    EXPECT_EQ(h.sim.sim_opener().calls().size(), opened ? 3u : 0u) << url;
    EXPECT_EQ(h.sim.sim_windows().created().size(), 3u);
  }
}

}  // namespace
}  // namespace ovix::app
