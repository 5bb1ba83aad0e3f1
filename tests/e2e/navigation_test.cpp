// Top-frame navigations that the program refuses, as the real program meets them from a stand-in
// service on loopback. One at a time: the service's port is fixed at build.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    session_ = std::make_unique<Session>(Session::Options{true});
  }
  Session& s() { return *session_; }
  static std::string on_service(const std::string& path) {
    return "location.href === " + Json(std::string(OVIX_E2E_ORIGIN) + path).dump() +
           " && document.readyState === 'complete'";
  }
  // Sends a window to a service page from its own page and waits until it shows it.
  bool navigates(const std::string& label, const std::string& path) {
    s().eval(label, "(location.href = " + Json(path).dump() + ", true)");
    return s().wait_for(label, on_service(path), 30s);
  }
  std::unique_ptr<Session> session_;
};

// A foreign frame sends the top frame to a service address longer than any question to the
// program may be. That one navigation is refused; every window, this one too, goes on loading
// service pages, each of which its web process has to ask the program about first.
TEST_F(NavigationTest, AnOverLongTopFrameAddressIsRefusedAloneAndEveryWindowStillNavigates) {
  for (const char* label : {"main", "notch", "overlay"}) {
    ASSERT_TRUE(s().wait_for(label,
                             "location.href.startsWith('" + std::string(OVIX_E2E_ORIGIN) +
                                 "/') && document.readyState === 'complete' && window.__OVIX_IPC__ !== undefined",
                             60s))
        << label << " " << s().eval(label, "location.href").dump();
  }
  for (const int length : {70'000, 1 << 20}) {
    const std::string step = "query of " + std::to_string(length) + " characters";
    const std::string page = "/long-top?step=" + std::to_string(length);
    ASSERT_TRUE(navigates("main", page)) << step;
    ASSERT_TRUE(s().wait_for("main", "window.__longFrame.ready", 60s)) << step;
    s().eval("main", "(window.__e2eMark = 'still here', true)");
    ASSERT_EQ(s().eval("main", "window.__sendTopToLongAddress(" + std::to_string(length) + ")"), true) << step;
    ASSERT_TRUE(s().wait_for("main", "window.__longFrame.sent.includes(" + std::to_string(length) + ")", 60s)) << step;
    // The other windows' navigations start after the frame's and share its web process: once
    // they have arrived, the long address has been decided.
    const std::string suffix = "-after-" + std::to_string(length);
    ASSERT_TRUE(navigates("notch", "/notch" + suffix)) << step << "\n" << s().program_log();
    ASSERT_TRUE(navigates("overlay", "/overlay" + suffix)) << step << "\n" << s().program_log();
    EXPECT_EQ(s().eval("main", "window.__e2eMark"), "still here") << step;
    EXPECT_EQ(s().eval("main", "location.href"), std::string(OVIX_E2E_ORIGIN) + page) << step;
  }
  EXPECT_TRUE(navigates("main", "/main-after-both")) << s().program_log();
  EXPECT_EQ(s().service_log().find("GET /long-landing"), std::string::npos) << s().service_log();
  EXPECT_EQ(s().windows().size(), 3u);
}

}  // namespace
}  // namespace ovix::e2e
