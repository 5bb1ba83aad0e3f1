// Links of the "ovix" scheme and second starts: each link is carried out once and never logged.
#include <gtest/gtest.h>

#include "app/deep_links.h"
#include "core/sign_in_records.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using testing::ShellHarness;
using Strings = std::vector<std::string>;

class DeepLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set-up fails early if the notch page is not accepted as ready.
    ASSERT_TRUE(h.start());
    ASSERT_EQ(h.sim.invoke("notch", "notch_page_ready")->text, "null");
    // Cleared so each test sees only its own requests, events and logs.
    h.sim.sim_windows().clear_log();
    h.sim.sim_events().clear();
  }
  // As the program ends: a sign-in's loopback server stops while the platform is whole.
  void TearDown() override { h.sim.shut_down(); }

  // Payloads of "desktop:navigate" in order; each is a JSON string, so the path / shows up as
  // "\"/\"".
  std::vector<std::string> navigations() {
    Strings out;
    for (const auto& e : h.emitted("desktop:navigate")) out.push_back(e.payload);
    return out;
  }

  // The service page starts a sign-in; its state, as the page received it.
  std::string start_sign_in() {
    // Called from main on a service page; a missing reply gives "", which the callers treat as
    // failure.
    const auto reply = testing::invoke_from_service(h, "main", "start_desktop_auth");
    if (!reply) return {};
    // value() gives "" when the reply has no "state" field.
    return json::Json::parse(reply->text).value("state", "");
  }

  ShellHarness h;
};

TEST_F(DeepLinks, ASecondStartWithALoneLinkHandlesItOnceAndShowsMain) {
  h.sim.second_launch({"/usr/bin/ovix-desktop", "ovix://new"});
  EXPECT_EQ(navigations(), Strings{"\"/\""});
  const auto main_log = h.sim.sim_windows().request_log("main");
  // Two shows: one from handling the link, one from the second start bringing main forward.
  EXPECT_EQ(std::count(main_log.begin(), main_log.end(), "show"), 1 + 1);  // the link's and the second start's
}

TEST_F(DeepLinks, ASecondStartWithTheNotchLinkOpensThePanel) {
  h.sim.second_launch({"ovix-desktop", "ovix://notch"});
  EXPECT_TRUE(h.state().notch_open.load());
  EXPECT_EQ(h.emitted("notch:open").size(), 1u);
  EXPECT_TRUE(h.emitted("notch:close").empty());
}

TEST_F(DeepLinks, AnUpperCaseSchemeOnASecondStartIsHandledOnce) {
  // The scheme is matched regardless of case, and the link is still handled once.
  h.sim.second_launch({"ovix-desktop", "OVIX://new"});
  EXPECT_EQ(navigations(), Strings{"\"/\""});
}

TEST_F(DeepLinks, ASecondStartWithTwoLinksHandlesBothInOrder) {
  // The open link's path is percent-decoded: "%2Fsettings%3Ftab%3D2" becomes "/settings?tab=2";
  // the two links keep their order.
  h.sim.second_launch({"ovix-desktop", "ovix://library", "ovix://open?path=%2Fsettings%3Ftab%3D2"});
  EXPECT_EQ(navigations(), (Strings{"\"/library\"", "\"/settings?tab=2\""}));
}

TEST_F(DeepLinks, ASecondStartWithoutALinkOnlyShowsMain) {
  // A bare start, a file path, and a flag with a service URL: none of them is an "ovix" link.
  for (const auto& args : {Strings{"ovix-desktop"}, Strings{"ovix-desktop", "/home/user/notes.txt"},
                           Strings{"ovix-desktop", "--verbose", testing::service_url("/library")}}) {
    h.sim.sim_windows().clear_log();
    h.sim.second_launch(args);
    // Only main is brought forward; no event is sent and nothing is logged.
    EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));
    EXPECT_TRUE(h.sim.sim_events().emitted().empty());
    EXPECT_TRUE(h.logs.empty());
  }
}

TEST_F(DeepLinks, ASignInLinkCompletesThePendingSignInOnce) {
  const std::string state = start_sign_in();
  // The sign-in's state as the page received it is 32 characters long.
  ASSERT_EQ(state.size(), 32u);
  h.sim.second_launch({"ovix-desktop", "ovix://auth/callback?code=abcdefghijklmnop1234&state=" + state});
  const auto callbacks = h.emitted("desktop:auth-callback");
  ASSERT_EQ(callbacks.size(), 1u);
  const auto payload = json::Json::parse(callbacks[0].payload);
  EXPECT_EQ(payload["code"], "abcdefghijklmnop1234");
  EXPECT_EQ(payload["state"], state);
  // Logs stay empty, so the callback was not handled a second time and refused.
  EXPECT_TRUE(h.logs.empty());  // no second, refused completion
  // The pending sign-in is cleared once it completes, so a replayed link finds none.
  EXPECT_FALSE(h.state().pending_desktop_auth.copy().value());
}

TEST_F(DeepLinks, LogLinesNeverCarryTheLinkItsCodeOrItsState) {
  // Distinctive values, so the scan below would find any leak of them into a log line.
  const std::string code = "secretcode0123456789";
  const std::string state = "secretstate42";
  ASSERT_FALSE(start_sign_in().empty());
  const Strings links = {
      "ovix://auth/callback?code=" + code + "&state=" + state,  // state mismatch
      "ovix://auth/callback?code=short&state=" + state,         // invalid code
      "ovix://pricing?ref=" + code,                             // public route
      "ovix://auth/callback?code=" + code,                      // no state
      testing::service_url("/?q=") + code,                      // another scheme
  };
  for (const auto& link : links) handle_deep_link(h.app, link);
  // The two auth failures give their reason; the other three get one generic line.
  EXPECT_EQ(h.log_messages(),
            (Strings{"desktop auth deep link rejected: State mismatch. Ignoring callback.",
                     "desktop auth deep link rejected: Invalid authorization code.", "ignored unrecognized deep link",
                     "ignored unrecognized deep link", "ignored unrecognized deep link"}));
  for (const auto& record : h.logs) {
    EXPECT_EQ(record.target, log_target::lib);
    EXPECT_EQ(record.message.find(code), std::string::npos);
    EXPECT_EQ(record.message.find(state), std::string::npos);
    // No log line contains "ovix:", so the link itself is never written out.
    EXPECT_EQ(record.message.find("ovix:"), std::string::npos);
  }
  // None of the five links emitted anything.
  EXPECT_TRUE(h.sim.sim_events().emitted().empty());
}

TEST_F(DeepLinks, ExpiredAndMissingSignInsAreRejected) {
  // Before any sign-in has started, no pending one exists.
  handle_deep_link(h.app, "ovix://auth/callback?code=abcdefghijklmnop1234&state=s");
  const std::string link = "ovix://auth/callback?code=abcdefghijklmnop1234&state=" + start_sign_in();
  // 181 seconds on the simulated clock puts the started sign-in past its lifetime.
  h.sim.sim_clock().advance(std::chrono::seconds(181));
  handle_deep_link(h.app, link);
  // A second use finds no pending sign-in: the expired one was dropped by the first use.
  handle_deep_link(h.app, link);
  EXPECT_EQ(h.log_messages(), (Strings{"desktop auth deep link rejected: No pending desktop sign-in found.",
                                       "desktop auth deep link rejected: Desktop sign-in expired. Please start again.",
                                       "desktop auth deep link rejected: No pending desktop sign-in found."}));
  EXPECT_TRUE(h.emitted("desktop:auth-callback").empty());
}

TEST_F(DeepLinks, IncomingLinkListsAreHandledInOrderAndMalformedListsAreDroppedWhole) {
  // Whitespace after the JSON array is accepted.
  on_deep_link_urls(h.app, R"(["ovix://library", "ovix://new"]  )");
  EXPECT_EQ(navigations(), (Strings{"\"/library\"", "\"/\""}));
  h.sim.sim_events().clear();
  // A bad element, a non-array, trailing junk, null or empty text each drop the whole list,
  // silently.
  for (const auto* payload : {R"(["ovix://library", 3])", R"(["ovix://library", "not a url"])", R"("ovix://new")",
                              R"(["ovix://new"] x)", "null", ""}) {
    on_deep_link_urls(h.app, payload);
  }
  EXPECT_TRUE(h.sim.sim_events().emitted().empty());
  EXPECT_TRUE(h.logs.empty());
}

TEST_F(DeepLinks, NavigateStillSendsThePathWhenMainIsGone) {
  // Without minimize-to-tray, closing main destroys it (the notch keeps the program running).
  ASSERT_EQ(testing::save_prefs_from_main(h, testing::prefs_with_minimize_to_tray(false)),
            core::desktop_prefs_to_json(testing::prefs_with_minimize_to_tray(false)));
  // With minimize-to-tray off, the close followed by a pump destroys main.
  h.sim.sim_windows().user_close("main");
  h.sim.sim_loop().pump();
  ASSERT_EQ(h.sim.sim_windows().find("main"), nullptr);
  h.sim.sim_windows().clear_log();
  handle_deep_link(h.app, "ovix://library");
  // No request goes to the missing main window, yet the navigation event is still sent.
  EXPECT_TRUE(h.sim.sim_windows().request_log("main").empty());
  EXPECT_EQ(navigations(), Strings{"\"/library\""});
}

}  // namespace
}  // namespace ovix::app
