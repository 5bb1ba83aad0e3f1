// How a window gets a page back after a failed load or an ended web process, and what a page's
// request for capture devices needs: the rules both backends call, run here through the sim's
// reports of the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/page_recovery.h"
#include "platform/sim/sim_platform.h"

namespace ovix::platform {
namespace {

using sim::SimPlatform;

TEST(AfterFailedLoad, OnlyTheOwnPageFailingWithNothingShownIsAFailure) {
  struct Case {
    const char* name;
    FailedLoad load;
    FailedLoadStep step;
  };
  const std::string own = "https://app.example/";
  // Each FailedLoad holds, in the order the case names imply, the URL that failed, the refusal
  // URL, whether the load was cut short, what is shown now and the window's own page. Refused and
  // cut-short loads are ignored, and a shown page other than about:blank is kept. With nothing or
  // blank shown, the own page failing gets the failure page, and another page failing loads the
  // own page.
  const Case cases[] = {
      {"refused by the program",
       {"ovix-app://refused/x", "ovix-app://refused/", false, "", own},
       FailedLoadStep::Ignore},
      {"cut short", {own, "ovix-app://refused/", true, "", own}, FailedLoadStep::Ignore},
      {"a page is shown", {"https://other.example/", "ovix-app://refused/", false, own, own}, FailedLoadStep::KeepPage},
      {"own page again while shown", {own, "ovix-app://refused/", false, own, own}, FailedLoadStep::KeepPage},
      {"own page, nothing shown", {own, "ovix-app://refused/", false, "", own}, FailedLoadStep::ShowFailurePage},
      {"own page, blank shown",
       {own, "ovix-app://refused/", false, "about:blank", own},
       FailedLoadStep::ShowFailurePage},
      {"another page, nothing shown",
       {"https://other.example/", "ovix-app://refused/", false, "", own},
       FailedLoadStep::LoadOwnPage},
  };
  for (const auto& c : cases) EXPECT_EQ(after_failed_load(c.load), c.step) << c.name;
}

struct Loads {
  std::vector<std::pair<std::string, PageLoadEvent>> seen;
  // The handler's first argument is dropped; only the URL and the event are kept, in the order
  // they arrive.
  PageLoadHandler handler() {
    return [this](const std::string&, const std::string& url, PageLoadEvent e) { seen.emplace_back(url, e); };
  }
};

TEST(SimRecovery, AFailedLoadReportsOnlyTheOwnPageAndAWindowWithoutOneGetsItsOwn) {
  SimPlatform sim;
  ASSERT_TRUE(sim.build(AppWiring{}));
  Loads loads;
  const std::string own = "https://app.example/home";
  ASSERT_TRUE(sim.windows().create(
      WindowSpec{.label = "w", .page = PageLocation::remote(own), .on_page_load = loads.handler()}));
  auto& windows = sim.sim_windows();

  // The interrupted failure is not reported. Only the plain failure of the own page reaches the
  // handler, as Failed.
  windows.load_failed("w", own, /*interrupted=*/true);
  windows.load_failed("w", own);
  EXPECT_EQ(loads.seen, (std::vector<std::pair<std::string, PageLoadEvent>>{{own, PageLoadEvent::Failed}}));

  // No Started was reported since the window opened, so nothing counts as shown, and the other
  // page failing sends the window back to its own page.
  ASSERT_TRUE(windows.request("w", request::Navigate{"https://other.example/"}));
  windows.load_failed("w", "https://other.example/");
  EXPECT_EQ(windows.find("w")->url, own);

  // Once Started is reported a page counts as shown, so the next failure leaves the other page in
  // place.
  windows.page_load("w", PageLoadEvent::Started);
  ASSERT_TRUE(windows.request("w", request::Navigate{"https://other.example/"}));
  windows.load_failed("w", "https://other.example/");
  EXPECT_EQ(windows.find("w")->url, "https://other.example/") << "a page is shown: it stays";
  EXPECT_EQ(loads.seen.size(), 2u);
}

TEST(SimRecovery, AnEndedWebProcessLoadsTheOwnPageAgain) {
  SimPlatform sim;
  AppWiring wiring;
  wiring.page_scheme = "ovix-app";
  wiring.page_host = "localhost";
  ASSERT_TRUE(sim.build(std::move(wiring)));
  ASSERT_TRUE(sim.windows().create(WindowSpec{.label = "w", .page = PageLocation::local("index.html")}));
  auto& windows = sim.sim_windows();
  ASSERT_TRUE(windows.request("w", request::Navigate{"https://other.example/x"}));
  EXPECT_EQ(windows.current_origin("w"), "https://other.example");

  windows.web_process_ended("w");
  EXPECT_EQ(windows.find("w")->url, "index.html");
  EXPECT_EQ(windows.current_origin("w"), "ovix-app://localhost");
}

TEST(MediaPermission, CameraWithMicrophoneNeedsBoth) {
  SimPlatform sim;
  ASSERT_TRUE(sim.build(AppWiring{}));
  std::vector<PermissionKind> asked;
  auto camera_only = [&](const PageCaller& caller, PermissionKind kind) {
    // The handler is given the origin of the window's page, with no path.
    EXPECT_EQ(caller.origin, "https://app.example");
    asked.push_back(kind);
    return kind == PermissionKind::Camera ? PermissionDecision::Allow : PermissionDecision::Deny;
  };
  ASSERT_TRUE(sim.windows().create(
      WindowSpec{.label = "w", .page = PageLocation::remote("https://app.example/"), .on_permission = camera_only}));
  ASSERT_TRUE(sim.windows().create(WindowSpec{.label = "bare", .page = PageLocation::remote("https://app.example/")}));
  auto& windows = sim.sim_windows();

  // The arguments are read as (audio, video), as the asked list bears out. Video alone asks only
  // for Camera, and audio alone asks only for Microphone. Both together ask for Camera and then
  // Microphone, and fail since the microphone is denied. Neither device asks for nothing and is
  // refused.
  EXPECT_TRUE(windows.media_request("w", false, true));
  EXPECT_FALSE(windows.media_request("w", true, false));
  EXPECT_FALSE(windows.media_request("w", true, true));
  EXPECT_FALSE(windows.media_request("w", false, false));
  // A window with no permission handler refuses without calling camera_only, so asked gains
  // nothing from it.
  EXPECT_FALSE(windows.media_request("bare", false, true)) << "no handler, no device";
  EXPECT_EQ(asked, (std::vector<PermissionKind>{PermissionKind::Camera, PermissionKind::Microphone,
                                                PermissionKind::Camera, PermissionKind::Microphone}));
}

}  // namespace
}  // namespace ovix::platform
