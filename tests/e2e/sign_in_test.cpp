// The desktop sign-in through the real program: a service page starts it, a stand-in browser
// signs in and calls the loopback server back, and the page receives the code and the verifier.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>

#include "auth/loopback_client.h"
#include "harness.h"

namespace ovix::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCode = "e2e-browser-code-0123456789";

// Answers the service's sign-in page as a user who has signed in would, by calling the program
// back on the loopback port of the address, and keeps the reply in "browser/" beside itself, in
// the session's own folder. While the file "browser/hold" exists it waits (at most 30 s) first.
std::string browser_script() {
  std::ostringstream s;
  s << "dir=\"$(dirname \"$0\")/browser\"\n"
    << "case \"$1\" in */auth/desktop\\?*) ;; *) exit 0 ;; esac\n"
    << "query=${1#*\\?}\n"
    << "port=$(printf '%s\\n' \"$query\" | tr '&' '\\n' | sed -n 's/^port=//p')\n"
    << "state=$(printf '%s\\n' \"$query\" | tr '&' '\\n' | sed -n 's/^state=//p')\n"
    << "i=0; while [ -e \"$dir/hold\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
    << "curl -s -o \"$dir/page-$state\" -w '%{http_code}' \"http://127.0.0.1:$port/callback?code=" << kCode
    << "&state=$state\" > \"$dir/status-$state.part\"\n"
    << "mv \"$dir/status-$state.part\" \"$dir/status-$state\"\n";
  return s.str();
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (a bounded while) for the stand-in to have finished its call back for `state`.
std::optional<std::string> callback_status(const fs::path& dir, const std::string& state) {
  const auto file = dir / ("status-" + state);
  if (!eventually([&] { return fs::exists(file); }, 30s)) return std::nullopt;
  return read_file(file);
}

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    Session::Options options;
    options.with_service = true;
    options.browser_script = browser_script();
    session_ = std::make_unique<Session>(options);
    browser_ = session_->root() / "browser";
    fs::create_directories(browser_);
    ASSERT_TRUE(s().wait_for(
        "main",
        "location.href.startsWith('" + std::string(OVIX_E2E_ORIGIN) + "/') && document.readyState === 'complete'", 30s))
        << s().eval("main", "location.href").dump();
  }
  Session& s() { return *session_; }

  // The page keeps every "desktop:auth-callback" it hears in window.__auth.
  void listen_for_callbacks() {
    s().eval("main",
             "(window.__auth = [], window.__OVIX_IPC__.listen('desktop:auth-callback', (e) => "
             "window.__auth.push(e.payload)), true)");
  }

  // The page's start_desktop_auth: its reply.
  Json start() {
    auto started = s().eval_async("main", "window.__OVIX_IPC__.invoke('start_desktop_auth')");
    EXPECT_TRUE(started.value("ok", false)) << started.dump();
    return started.value("value", Json::object());
  }

  fs::path browser_;
  std::unique_ptr<Session> session_;
};

TEST_F(SignInTest, TheBrowserCallsBackAndThePageGetsTheVerifierOfItsChallenge) {
  listen_for_callbacks();
  const Json started = start();
  const std::string state = started.value("state", "");
  ASSERT_EQ(state.size(), 32u);
  ASSERT_TRUE(started["loopbackPort"].is_number());

  ASSERT_TRUE(s().wait_for("main", "window.__auth.length === 1", 60s));
  const Json payload = s().eval("main", "window.__auth[0]");
  EXPECT_EQ(payload.value("code", ""), kCode);
  EXPECT_EQ(payload.value("state", ""), state);
  // The page's own SHA-256 of the verifier it received, against the challenge the browser carried.
  auto hashed = s().eval_async(
      "main",
      "crypto.subtle.digest('SHA-256', new TextEncoder().encode(window.__auth[0].codeVerifier)).then((d) => "
      "btoa(String.fromCharCode(...new Uint8Array(d))).replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, ''))");
  ASSERT_TRUE(hashed.value("ok", false)) << hashed.dump();
  const std::string url = started.value("authorizeUrl", "");
  const auto challenge = s().eval("main", "new URL(" + Json(url).dump() + ").searchParams.get('challenge')");
  EXPECT_EQ(hashed["value"], challenge);
  EXPECT_EQ(challenge.get<std::string>().size(), 43u);

  // The browser was asked to open exactly that address once, and was shown the signed-in page.
  EXPECT_EQ(s().opened_in_browser(), std::vector<std::string>{url});
  EXPECT_EQ(callback_status(browser_, state), "200");
  EXPECT_NE(read_file(browser_ / ("page-" + state)).find("You're signed in to Ovix Desktop"), std::string::npos);
  // The loopback server has ended with the attempt.
  auto again = s().eval_async(
      "main", "window.__OVIX_IPC__.invoke('complete_manual_desktop_auth', { code: '" + std::string(kCode) + "' })");
  EXPECT_EQ(again.value("error", ""), "Start sign-in from Ovix Desktop first, then paste the code.");
}

TEST_F(SignInTest, ADocumentOfAnotherOriginInTheSameWindowReceivesNothing) {
  std::ofstream(browser_ / "hold").put('\n');
  const Json started = start();
  const std::string state = started.value("state", "");
  ASSERT_EQ(state.size(), 32u);
  // While the browser is away, main comes to show a document of no origin of ours.
  s().eval("main", "(location.href = 'about:blank', true)");
  ASSERT_TRUE(s().wait_for("main", "location.href === 'about:blank' && document.readyState === 'complete'", 60s));
  s().eval(
      "main",
      "(window.__got = [], document.addEventListener('ovix:bridge-event', (e) => window.__got.push(String(e.detail)), "
      "true), window.__OVIX_IPC__ && window.__OVIX_IPC__.listen('desktop:auth-callback', (e) => "
      "window.__got.push(JSON.stringify(e.payload))), true)");
  fs::remove(browser_ / "hold");
  // The sign-in completed, so the event went out; the program handled it before this eval, and
  // the page hears of it, if at all, before the next script in the same view.
  ASSERT_EQ(callback_status(browser_, state), "200");
  EXPECT_EQ(s().eval("main", "window.__got"), Json::array());
  EXPECT_EQ(s().eval("main", "location.href"), "about:blank");
}

// The browser's callback, waiting at a loopback server full of local peers that have each sent a
// byte, is answered and completes the sign-in, although another connection is taken right behind
// it. The program is held meanwhile, as a busy machine may hold it, so that the two are taken in
// one batch when it runs again.
TEST_F(SignInTest, ACallbackTakenTogetherWithAnotherIntoAFullServerCompletesTheSignIn) {
  using auth::testing::Client;
  std::ofstream(browser_ / "hold").put('\n');  // the stand-in stays away: this test is the browser
  listen_for_callbacks();
  const Json started = start();
  const std::string state = started.value("state", "");
  ASSERT_EQ(state.size(), 32u);
  ASSERT_TRUE(started["loopbackPort"].is_number());
  const auto port = started["loopbackPort"].get<std::uint16_t>();

  // The server holds 64 connections at once: all but one place taken by peers that stall.
  std::list<Client> peers;
  for (int i = 0; i < 63; ++i) {
    Client& peer = peers.emplace_back(port);
    peer.send("G");
    ASSERT_TRUE(peer.delivered()) << i;
  }
  {
    // Answered after the peers' bytes had arrived: the program has read them all.
    Client after_them(port);
    after_them.send("GET /favicon.ico HTTP/1.1\r\n\r\n");
    ASSERT_EQ(after_them.receive(), Client::End::Closed);
    ASSERT_TRUE(after_them.received().starts_with("HTTP/1.1 400 Bad Request\r\n")) << after_them.received();
  }

  ASSERT_TRUE(s().program().pause());
  const struct Resume {
    Child& program;
    ~Resume() { program.resume(); }
  } resume{s().program()};
  Client browser(port);
  browser.send("GET /callback?code=" + std::string(kCode) + "&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(browser.delivered());
  Client behind(port);
  EXPECT_TRUE(behind.connected());
  s().program().resume();

  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_TRUE(browser.received().starts_with("HTTP/1.1 200 OK\r\n")) << browser.received();
  EXPECT_NE(browser.received().find("You're signed in to Ovix Desktop"), std::string::npos);
  ASSERT_TRUE(s().wait_for("main", "window.__auth.length === 1", 30s));
  const Json payload = s().eval("main", "window.__auth[0]");
  EXPECT_EQ(payload.value("code", ""), kCode);
  EXPECT_EQ(payload.value("state", ""), state);
}

}  // namespace
}  // namespace ovix::e2e
