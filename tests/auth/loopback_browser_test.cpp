// The loopback server as real clients see it: curl, and a headless browser that must show the
// signed-in page (a server that resets the connection shows it nothing).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "auth/loopback_server.h"
#include "replies.h"

namespace ovix::auth {
namespace {

namespace fs = std::filesystem;
using testing::kBadRequest;
using testing::kSignedIn;

constexpr std::string_view kState = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
constexpr std::string_view kCode = "c0de-0f-the-browser-1234";

struct ProgramRun {
  int status;          // the program's exit status, -1 when it did not exit normally
  std::string output;  // its standard output
};

// Runs a shell command line and collects its standard output.
ProgramRun run(const std::string& command) {
  ProgramRun result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  return result;
}

class BrowserClients : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopbackHooks hooks;
    hooks.complete = [this](std::string_view code, std::string_view state) {
      std::lock_guard lock(mutex_);
      completions_.emplace_back(std::string(code) + " " + std::string(state));
      return ok_status();
    };
    auto started = LoopbackServer::start(std::string(kState), clock_, std::move(hooks));
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(*started);
  }

  std::string url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + std::string(target);
  }
  std::string callback_url() const {
    return url("/callback?code=" + std::string(kCode) + "&state=" + std::string(kState));
  }
  // curl with the reply's head written before its body, exactly as received.
  static std::string curl(const std::string& arguments) {
    return std::string(OVIX_CURL) + " --silent --show-error --max-time 20 --dump-header - " + arguments;
  }
  std::vector<std::string> completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
  }

  platform::SystemClock clock_;
  std::unique_ptr<LoopbackServer> server_;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> completions_;
};

TEST_F(BrowserClients, CurlGetsTheSignedInPage) {
  const ProgramRun got = run(curl("'" + callback_url() + "'"));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.output, kSignedIn);
  EXPECT_EQ(completions(), std::vector<std::string>{std::string(kCode) + " " + std::string(kState)});
  EXPECT_TRUE(server_->wait_stopped(std::chrono::seconds(10)));
}

TEST_F(BrowserClients, CurlPostGetsTheBadRequestAndTheServerGoesOn) {
  const ProgramRun post = run(curl("-X POST '" + callback_url() + "'"));
  EXPECT_EQ(post.status, 0);
  EXPECT_EQ(post.output, kBadRequest);

  // A body the server never reads is drained, so curl, still sending, gets the reply rather
  // than a reset. (No "Expect": curl would otherwise wait before sending the body.)
  const ProgramRun with_body =
      run("head -c 33554432 /dev/zero | " + curl("-H 'Expect:' --data-binary @- '" + callback_url() + "'"));
  EXPECT_EQ(with_body.status, 0);
  EXPECT_EQ(with_body.output, kBadRequest);
  EXPECT_TRUE(completions().empty());

  const ProgramRun get = run(curl("'" + callback_url() + "'"));
  EXPECT_EQ(get.output, kSignedIn);
}

TEST_F(BrowserClients, HeadlessBrowserShowsTheSignedInPage) {
  char profile_template[] = "/tmp/ovix-auth-browser-XXXXXX";
  ASSERT_NE(::mkdtemp(profile_template), nullptr);
  const fs::path profile = profile_template;
  const ProgramRun got = run(std::string(OVIX_CHROMIUM) +
                             " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                             " --disable-component-update --disable-sync --user-data-dir=" +
                             profile.string() + " --dump-dom '" + callback_url() + "' 2>/dev/null");
  std::error_code ec;
  fs::remove_all(profile, ec);
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.output.find("<title>Ovix Desktop</title>"), std::string::npos) << got.output;
  EXPECT_NE(got.output.find("<h1>You're signed in to Ovix Desktop</h1>"), std::string::npos) << got.output;
  EXPECT_EQ(completions(), std::vector<std::string>{std::string(kCode) + " " + std::string(kState)});
}

}  // namespace
}  // namespace ovix::auth
