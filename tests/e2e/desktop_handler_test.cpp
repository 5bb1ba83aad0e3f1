// The ovix: handler as the registration script installs it, opened the way a session without a
// desktop environment opens links: the system's opener finds the entry through mimeapps.list,
// starts the program with the link, and that second start hands it to the running instance.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace ovix::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstalledHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // A session bus of the test's own: the opener asks the bus whether a desktop's session
    // manager runs, and must hear that none does.
    Session::Options options;
    options.with_session_bus = true;
    session_ = std::make_unique<Session>(options);
    ASSERT_TRUE(session_->wait_for("main",
                                   "location.href.startsWith('ovix-app://localhost/') && "
                                   "document.readyState === 'complete'"))
        << "the start page did not load";
    s().eval("main",
             "(window.__nav = [], window.__OVIX_IPC__.listen('desktop:navigate', (e) => "
             "window.__nav.push(e.payload)), true)");
  }

  Session& s() { return *session_; }

  // Runs a command in the program's environment, which names no desktop environment, and waits
  // for it. Its output goes to the program's log, with that of the second start it makes.
  int run(const std::vector<std::string>& argv) {
    Child c = spawn(argv, s().program_env(), s().root() / "program.log");
    return c.wait(60s).value_or(-1);
  }

  int register_entry(const fs::path& program) { return run({"bash", OVIX_E2E_REGISTER_SCRIPT, program.string()}); }

  std::unique_ptr<Session> session_;
};

TEST_F(InstalledHandler, TheSystemOpenerHandsTheLinkToTheRunningProgram) {
  ASSERT_EQ(register_entry(OVIX_E2E_PROGRAM), 0) << s().program_log();
  ASSERT_EQ(run({"xdg-open", "ovix://library/item?tab=2"}), 0) << s().program_log();
  ASSERT_TRUE(s().wait_for("main", "window.__nav.length > 0", 60s)) << s().program_log();
  EXPECT_EQ(s().eval("main", "window.__nav"), Json::array({"/library/item?tab=2"}));
}

// The program in a folder whose name the Exec line must quote. The system opener's own reader in
// a session without a desktop environment takes the first space-separated word of the line, so
// it cannot start such a path however the entry is written; the desktop's library reads the
// quotes as the format defines them and delivers the link.
TEST_F(InstalledHandler, AProgramPathThatNeedsQuotesStillGetsTheLink) {
  const fs::path folder = s().root() / "Ovix Desktop (it's $HOME)";
  fs::create_directories(folder);
  const fs::path program = folder / "ovix-desktop";
  fs::copy_file(OVIX_E2E_PROGRAM, program);
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_EQ(register_entry(program), 0) << s().program_log();
  ASSERT_EQ(run({"gio", "open", "ovix://library/quoted"}), 0) << s().program_log();
  ASSERT_TRUE(s().wait_for("main", "window.__nav.length > 0", 60s)) << s().program_log();
  EXPECT_EQ(s().eval("main", "window.__nav"), Json::array({"/library/quoted"}));
}

}  // namespace
}  // namespace ovix::e2e
