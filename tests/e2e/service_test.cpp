// The real program against a stand-in service on loopback (https://localhost:PORT, a certificate
// made for the test that only the test build trusts). One at a time: the port is fixed at build.
#include <gtest/gtest.h>

#include "harness.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    session_ = std::make_unique<Session>(Session::Options{true});
  }
  Session& s() { return *session_; }
  std::string service_page() const { return "location.href.startsWith('" + std::string(OVIX_E2E_ORIGIN) + "/')"; }
  std::unique_ptr<Session> session_;
};

TEST_F(ServiceTest, BootConnectNavigatesMainToTheService) {
  ASSERT_TRUE(s().wait_for("main", service_page() + " && document.readyState === 'complete'", 30s))
      << s().eval("main", "location.href").dump();
  EXPECT_EQ(s().eval("main", "document.title"), "Ovix Service");
  // The service's page has the desktop global and the command API too, with its own grants.
  EXPECT_EQ(s().eval("main", "window.__OVIX_DESKTOP__.windowKind"), "main");
  auto info = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_info')");
  ASSERT_TRUE(info.value("ok", false)) << info.dump();
  EXPECT_TRUE(info["value"].is_object());
}

TEST_F(ServiceTest, AForeignFrameInsideAServicePageCannotReachTheProgram) {
  ASSERT_TRUE(s().wait_for("main", service_page() + " && window.__frameReport !== null", 30s))
      << s().eval("main", "location.href").dump();
  auto report = s().eval("main", "window.__frameReport");
  EXPECT_EQ(report.value("ipc", ""), "undefined");
  EXPECT_EQ(report.value("desktop", ""), "undefined");
  EXPECT_EQ(report.value("handler", ""), "none");
  EXPECT_EQ(report.value("parent", ""), "blocked");
  // The frame's foreign origin was loaded in place, not sent to the browser, and main stayed put.
  EXPECT_EQ(s().eval("main", "document.getElementById('foreign').contentWindow !== null"), true);
  EXPECT_EQ(s().eval("main", service_page()), true);
}

}  // namespace
}  // namespace ovix::e2e
