// The desktop sign-in through the real program: a service page starts it, a stand-in browser
// signs in and calls the loopback server back, and the page receives the code and the verifier.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <ostream>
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
// With "browser/by-link" it calls back through an "ovix://auth/callback" link given to a second
// start of the program instead, and keeps that start's exit status as "link N". Once the program
// has answered the call back (a link: once the running instance has taken it for its main loop),
// and before the status is there, it keeps the boot-time clock of that moment as
// "answered-STATE". With "browser/linger" it stays 1.5 s after calling back, as a browser run in
// the foreground stays open, and so does the system opener that waits for it.
std::string browser_script() {
  std::ostringstream s;
  // Read with the shell's own means: a busy machine is slow to start each program.
  s << "dir=\"${0%/*}/browser\"\n"
    << "case \"$1\" in */auth/desktop\\?*) ;; *) exit 0 ;; esac\n"
    << "port=; state=; set -f; IFS='&'\n"
    << "for pair in ${1#*\\?}; do\n"
    << "  case \"$pair\" in port=*) port=${pair#port=} ;; state=*) state=${pair#state=} ;; esac\n"
    << "done\n"
    << "unset IFS; set +f\n"
    << "i=0; while [ -e \"$dir/hold\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
    << "if [ -e \"$dir/by-link\" ]; then\n"
    << "  '" << OVIX_E2E_PROGRAM << "' \"ovix://auth/callback?code=" << kCode << "&state=$state\"\n"
    << "  echo \"link $?\" > \"$dir/status-$state.part\"\n"
    << "else\n"
    << "  curl -s -o \"$dir/page-$state\" -w '%{http_code}' \"http://127.0.0.1:$port/callback?code=" << kCode
    << "&state=$state\" > \"$dir/status-$state.part\"\n"
    << "fi\n"
    << "read -r answered rest < /proc/uptime; echo \"$answered\" > \"$dir/answered-$state\"\n"
    << "mv \"$dir/status-$state.part\" \"$dir/status-$state\"\n"
    << "if [ -e \"$dir/linger\" ]; then sleep 1.5; fi\n";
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

// The boot-time clock, which /proc/uptime shows the stand-in in hundredths of a second.
std::chrono::milliseconds boot_clock() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) +
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

// When the program had answered the stand-in's call back for `state`: the boot-time clock the
// stand-in read right after, which is cut down to hundredths ("12345.67").
std::optional<std::chrono::milliseconds> answered_at(const fs::path& dir, const std::string& state) {
  const std::string text = read_file(dir / ("answered-" + state));
  const auto dot = text.find('.');
  if (dot == std::string::npos || text.size() < dot + 3) return std::nullopt;
  try {
    return std::chrono::seconds(std::stoll(text.substr(0, dot))) +
           std::chrono::milliseconds(10 * std::stoi(text.substr(dot + 1, 2)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The value of `key` in the query of `url` (the sign-in address needs no decoding).
std::string query_value(const std::string& url, const std::string& key) {
  std::istringstream pairs(url.substr(url.find('?') + 1));
  for (std::string pair; std::getline(pairs, pair, '&');) {
    if (pair.starts_with(key + "=")) return pair.substr(key.size() + 1);
  }
  return "";
}

// Whether `parent` has a child process of this name that it has not reaped yet.
bool has_child_named(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return true;
  }
  return false;
}

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    Session::Options options;
    options.with_service = true;
    options.browser_script = browser_script();
    if (quick_opener_) {
      // The system's opener takes a good while to find the browser on a busy machine. This one
      // runs it at once, and ends with it.
      options.with_opener_stand_in = true;
      options.opener_script = "\"${0%/*}/../browser.sh\" \"$1\"";
    }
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

  bool quick_opener_ = false;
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

// A browser that is signed in already comes back while the system opener still runs: at once, or
// through a link to a second start, and the opener ends only when that browser does, at once or
// a while later. The page hears the start reply, with the state, before the sign-in's event.
struct EarlyCallback {
  const char* name;
  bool by_link;
  bool linger;
};

void PrintTo(const EarlyCallback& c, std::ostream* os) { *os << c.name; }

// The program answers for an opener still running 3 s after it started it. A call back answered
// after that finds the reply out already, whether or not the program keeps the event back, and
// proves nothing: each case fails unless its call back was answered before that time could have
// run out. It starts after the page asks for the sign-in; GLib counts it in whole seconds and may
// move its end onto a whole-second mark shared with other timers, at most a quarter second early.
constexpr auto kEarliestOpenerAnswer = std::chrono::milliseconds(2750);

class SignInBeforeTheOpenerEnds : public SignInTest, public ::testing::WithParamInterface<EarlyCallback> {
 protected:
  SignInBeforeTheOpenerEnds() { quick_opener_ = true; }
};

TEST_P(SignInBeforeTheOpenerEnds, ThePageGetsTheStartReplyFirst) {
  const EarlyCallback& c = GetParam();
  if (c.by_link) std::ofstream(browser_ / "by-link").put('\n');
  if (c.linger) std::ofstream(browser_ / "linger").put('\n');
  // A machine busy enough to hold the browser past the opener's time proves nothing either way:
  // the sign-in is tried again, a few times at most, until one call back comes in time.
  std::string late;
  bool in_time = false;
  for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
    const auto asked = boot_clock();  // the opener, and its time, start after this
    // What the page hears, in order, from the moment it starts the sign-in.
    s().eval("main",
             "(window.__order = [], window.__listening || (window.__listening = true, "
             "window.__OVIX_IPC__.listen('desktop:auth-callback', (e) => window.__order.push('event ' + "
             "e.payload.state))), window.__OVIX_IPC__.invoke('start_desktop_auth').then("
             "(r) => window.__order.push('reply ' + r.state), (e) => window.__order.push('error ' + e)), true)");
    ASSERT_TRUE(s().wait_for("main", "window.__order.length === 2", 60s)) << s().eval("main", "window.__order").dump();
    const Json order = s().eval("main", "window.__order");
    const std::string reply = order[0].get<std::string>();
    ASSERT_TRUE(reply.starts_with("reply ")) << order.dump();
    const std::string state = reply.substr(6);
    EXPECT_EQ(state.size(), 32u);
    EXPECT_EQ(order, Json::array({"reply " + state, "event " + state}));
    // The browser's call back went through (before it ended, and so before its opener did)...
    ASSERT_EQ(callback_status(browser_, state), c.by_link ? "link 0\n" : "200");
    // ...and before the program could have answered for an opener still running.
    const auto answered = answered_at(browser_, state);
    ASSERT_TRUE(answered) << read_file(browser_ / ("answered-" + state));
    in_time = *answered + 10ms < asked + kEarliestOpenerAnswer;
    late += std::to_string((*answered - asked).count()) + " ms ";
  }
  EXPECT_TRUE(in_time) << "every call back was answered too late to prove the order, after: " << late;
}

// The page's engine is held (as a busy machine may hold it) while the browser calls back and its
// opener ends: the start reply and the event then reach the page together, and it still handles
// the reply first.
TEST_F(SignInTest, AReplyAndTheEventThatFollowsItReachingThePageTogetherKeepTheirOrder) {
  std::ofstream(browser_ / "hold").put('\n');
  s().eval("main",
           "(window.__order = [], window.__OVIX_IPC__.listen('desktop:auth-callback', (e) => "
           "window.__order.push('event ' + e.payload.state)), window.__OVIX_IPC__.invoke('start_desktop_auth').then("
           "(r) => window.__order.push('reply ' + r.state), (e) => window.__order.push('error ' + e)), true)");
  ASSERT_TRUE(eventually([&] { return s().opened_in_browser().size() == 1; }, 30s));
  std::vector<Child> pages;
  for (const pid_t pid : s().web_processes()) pages.push_back(Child{pid});
  ASSERT_FALSE(pages.empty());
  const struct Resume {
    std::vector<Child>& pages;
    ~Resume() {
      for (auto& page : pages) page.resume();
    }
  } resume{pages};
  for (auto& page : pages) ASSERT_TRUE(page.pause());

  fs::remove(browser_ / "hold");
  const std::string state = query_value(s().opened_in_browser()[0], "state");
  ASSERT_EQ(state.size(), 32u);
  ASSERT_EQ(callback_status(browser_, state), "200");
  // The opener has ended and the program has taken its result: the reply and the event are out.
  ASSERT_TRUE(eventually([&] { return !has_child_named(s().program().pid, "xdg-open"); }, 30s));
  for (auto& page : pages) page.resume();

  ASSERT_TRUE(s().wait_for("main", "window.__order.length === 2", 60s)) << s().eval("main", "window.__order").dump();
  EXPECT_EQ(s().eval("main", "window.__order"), Json::array({"reply " + state, "event " + state}));
}

INSTANTIATE_TEST_SUITE_P(Roads, SignInBeforeTheOpenerEnds,
                         ::testing::Values(EarlyCallback{"loopbackThenTheOpenerEnds", false, false},
                                           EarlyCallback{"loopbackThenTheOpenerLingers", false, true},
                                           EarlyCallback{"linkThenTheOpenerLingers", true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ovix::e2e
