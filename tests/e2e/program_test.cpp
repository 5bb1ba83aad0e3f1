// The real program under Xvfb, driven through its test-build control socket.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartPageLoaded =
    "location.href.startsWith('ovix-app://localhost/') && document.readyState === 'complete'";

// A connection of our own to the hand-over socket at `path`; -1 when it cannot be made.
int connect_to(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The session bus daemons and accessibility helpers running with `home` as their home, one
// "pid command" line each: on a test's own home, only the program or what it started gives them
// that.
std::vector<std::string> bus_helpers_of_home(const std::filesystem::path& home) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = read_whole(entry.path() / "cmdline");
    const std::string program = std::filesystem::path(command.substr(0, command.find('\0'))).filename().string();
    if (program != "dbus-daemon" && program != "dbus-launch" && program != "at-spi-bus-launcher" &&
        program != "at-spi2-registryd") {
      continue;
    }
    const std::string environment = '\0' + read_whole(entry.path() / "environ");
    if (environment.find('\0' + ("HOME=" + home.string()) + '\0') == std::string::npos) continue;
    found.push_back(pid + " " + command.substr(0, command.find('\0')));
  }
  return found;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>(Session::Options{});
    ASSERT_TRUE(session_->wait_for("main", kStartPageLoaded)) << "the start page did not load";
  }
  Session& s() { return *session_; }
  std::unique_ptr<Session> session_;
};

TEST_F(ProgramTest, StartsWithTheStartPageAndHiddenNotchAndOverlay) {
  auto main = s().window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->value("visible", false));
  for (const char* label : {"notch", "overlay"}) {
    auto w = s().window(label);
    ASSERT_TRUE(w) << label;
    EXPECT_FALSE(w->value("visible", true)) << label;
  }
  EXPECT_EQ(s().eval("main", "document.title"), "Ovix");
}

// The start page has the web process to itself until it has loaded: the notch's and the overlay's
// documents begin only after it (with no service here, the pages that tell their load failed).
TEST_F(ProgramTest, TheOtherPagesBeginAfterTheStartPageHasLoaded) {
  const double start_page_loaded = s().eval("main", "performance.timing.loadEventEnd").get<double>();
  ASSERT_GT(start_page_loaded, 0);
  for (const char* label : {"notch", "overlay"}) {
    ASSERT_TRUE(s().wait_for(label, "window.__e2eDocumentStart !== undefined && document.readyState === 'complete'"))
        << label;
    EXPECT_GE(s().eval(label, "window.__e2eDocumentStart").get<double>(), start_page_loaded) << label;
  }
}

TEST_F(ProgramTest, StartPageIsServedWithItsPolicyAndBreaksNoRule) {
  // The start page's own script ran (it writes the version line) under the served policy.
  ASSERT_TRUE(s().wait_for("main", "document.getElementById('meta').textContent.startsWith('Ovix Desktop ')"));
  auto header = s().eval_async("main", "fetch(location.href).then((r) => r.headers.get('content-security-policy'))");
  ASSERT_TRUE(header.value("ok", false)) << header.dump();
  const std::string policy = header["value"].get<std::string>();
  EXPECT_NE(policy.find("script-src"), std::string::npos) << policy;
  EXPECT_NE(policy.find("'nonce-"), std::string::npos) << policy;
  // The page's start-up (its status line, the connection attempt) is over once it says that the
  // service is out of reach, as it is here.
  ASSERT_TRUE(s().wait_for("main", "document.getElementById('offline-panel').classList.contains('visible')", 60s));
  // And the policy is enforced: a script without the recorded hash does not run. Its violation is
  // reported after any that came before it, so once it is there it must be the only one.
  s().eval("main",
           "(() => { const el = document.createElement('script'); el.textContent = 'window.__e2eInjected = 1';"
           " document.head.appendChild(el); return true; })()");
  ASSERT_TRUE(s().wait_for("main", "window.__e2eViolations.length > 0", 60s));
  EXPECT_EQ(s().eval("main", "window.__e2eInjected === undefined"), true);
  const Json violations = s().eval("main", "window.__e2eViolations");
  ASSERT_EQ(violations.size(), 1u) << violations.dump();
  EXPECT_TRUE(violations[0].get<std::string>().starts_with("script-src")) << violations.dump();
}

TEST_F(ProgramTest, DesktopGlobalIsPresentAndFrozen) {
  EXPECT_EQ(s().eval("main", "Object.isFrozen(window.__OVIX_DESKTOP__)"), true);
  EXPECT_EQ(s().eval("main", "window.__OVIX_DESKTOP__.windowKind"), "main");
  EXPECT_EQ(s().eval("main",
                     "(() => { try { window.__OVIX_DESKTOP__ = {}; } catch (_) {} "
                     "try { window.__OVIX_DESKTOP__.windowKind = 'x'; } catch (_) {} "
                     "return window.__OVIX_DESKTOP__.windowKind; })()"),
            "main");
  EXPECT_EQ(s().eval("main", "Object.isFrozen(window.__OVIX_IPC__)"), true);
}

TEST_F(ProgramTest, CommandsRoundTripAndThePermissionTableDecides) {
  auto granted = s().eval_async("main", "window.__OVIX_IPC__.invoke('plugin:window|is_maximized', { label: 'main' })");
  ASSERT_TRUE(granted.value("ok", false)) << granted.dump();
  EXPECT_EQ(granted["value"], false);

  // The start page may not read the preferences: the refusal arrives as the error text.
  auto refused = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_prefs')");
  EXPECT_FALSE(refused.value("ok", true));
  EXPECT_EQ(refused.value("error", ""), "Command get_desktop_prefs not allowed by ACL");

  // Records, arrays and nothing at all travel as JSON; buffers and views of them as bytes, which a
  // window command that reads a label refuses.
  struct Shape {
    const char* args;
    bool bytes;
  };
  for (const Shape& shape :
       {Shape{"{ label: 'main' }", false}, Shape{"Object.assign(Object.create(null), { label: 'main' })", false},
        Shape{"new (class { constructor() { this.label = 'main'; } })()", false}, Shape{"[]", false},
        Shape{"undefined", false}, Shape{"null", false}, Shape{"new Uint8Array([1, 2])", true},
        Shape{"new Uint8Array([1, 2]).buffer", true}, Shape{"new DataView(new ArrayBuffer(2))", true}}) {
    auto answer = s().eval_async(
        "main", std::string("window.__OVIX_IPC__.invoke('plugin:window|is_maximized', ") + shape.args + ")");
    if (shape.bytes) {
      EXPECT_FALSE(answer.value("ok", true)) << shape.args;
      EXPECT_NE(answer.value("error", "").find("used a bytes payload"), std::string::npos) << answer.dump();
    } else {
      EXPECT_TRUE(answer.value("ok", false)) << shape.args << " " << answer.dump();
      EXPECT_EQ(answer["value"], false) << shape.args;
    }
  }

  // Arguments that JSON cannot carry are refused in the page, not lost on the way.
  auto cyclic = s().eval_async(
      "main", "(() => { const a = {}; a.a = a; return window.__OVIX_IPC__.invoke('boot_connect', a); })()");
  EXPECT_FALSE(cyclic.value("ok", true));
}

TEST_F(ProgramTest, EventsReachThePageInOrder) {
  s().eval("main",
           "(window.__got = [], window.__OVIX_IPC__.listen('e2e:seq', (e) => window.__got.push(e.payload)), true)");
  for (int i = 0; i < 40; ++i) {
    auto sent = s().request(
        {{"op", "emit"}, {"label", i % 2 ? "main" : ""}, {"event", "e2e:seq"}, {"payload", std::to_string(i)}});
    ASSERT_TRUE(sent.value("ok", false)) << sent.dump();
  }
  ASSERT_TRUE(s().wait_for("main", "window.__got.length === 40", 60s));
  Json expected = Json::array();
  for (int i = 0; i < 40; ++i) expected.push_back(i);
  EXPECT_EQ(s().eval("main", "window.__got"), expected);
}

TEST_F(ProgramTest, TrayQuitEndsTheProgramWithZero) {
  ASSERT_TRUE(s().request({{"op", "tray"}, {"item", "tray-quit"}}).value("ok", false));
  EXPECT_EQ(s().program().wait(60s), 0);
}

// Where the session has no bus, nothing in the program starts one of its own: once it has ended,
// no bus daemon or accessibility helper it started is left running, and its home holds no bus
// address file. The machine has the bus's X11 launcher installed, as most desktops do, so a library
// that looked for the bus the default way would start one here.
TEST_F(ProgramTest, WithoutASessionBusItLeavesNoBusBehind) {
  ASSERT_TRUE(s().request({{"op", "tray"}, {"item", "tray-quit"}}).value("ok", false));
  ASSERT_EQ(s().program().wait(60s), 0);
  const auto home = s().root() / "home";
  EXPECT_EQ(bus_helpers_of_home(home), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(home / ".dbus"));
}

// A logout sends SIGTERM, a terminal an interrupt or a hang-up: each ends the program as the tray's
// Quit does, with 0 and through the orderly shutdown, which saves the windows' places on its way.
class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, EndsTheProgramWithZeroThroughTheOrderlyShutdown) {
  Session session(Session::Options{});
  ASSERT_TRUE(session.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  const auto saved_window_places = [&] {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator(session.root() / "data", ec)) {
      if (std::filesystem::exists(dir.path() / ".window-state.json"))
        found.push_back(dir.path() / ".window-state.json");
    }
    return found;
  };
  ASSERT_TRUE(saved_window_places().empty());
  ASSERT_EQ(::kill(session.program().pid, GetParam()), 0);
  EXPECT_EQ(session.program().wait(60s), 0) << session.program_log();
  const auto saved = saved_window_places();
  ASSERT_EQ(saved.size(), 1u) << session.program_log();
  std::ifstream in(saved.front());
  const auto places = Json::parse(in, nullptr, false);
  EXPECT_TRUE(places.is_object() && places.contains("main")) << places.dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

TEST_F(ProgramTest, SecondStartHandsItsUrlToTheFirstAndEndsWithZero) {
  s().eval(
      "main",
      "(window.__nav = [], window.__OVIX_IPC__.listen('desktop:navigate', (e) => window.__nav.push(e.payload)), true)");
  auto second = s().start_program({"ovix://library/item?tab=2"});
  EXPECT_EQ(second.wait(60s), 0);
  ASSERT_TRUE(s().wait_for("main", "window.__nav.length > 0", 60s));
  EXPECT_EQ(s().eval("main", "window.__nav[0]"), "/library/item?tab=2");
  EXPECT_FALSE(s().program().wait(0ms)) << "the first instance ended";
  // Its windows were not made again.
  EXPECT_EQ(s().windows().size(), 3u);
}

TEST_F(ProgramTest, AMalformedHandOverMessageGetsTheBadAnswerAndTheFirstInstanceGoesOn) {
  const auto socket_path = s().handover_socket();
  ASSERT_FALSE(socket_path.empty());
  const auto send = [&](const std::string& message) {
    const int fd = connect_to(socket_path);
    if (fd < 0) return std::string("no connection");
    (void)!::write(fd, message.data(), message.size());
    ::shutdown(fd, SHUT_WR);
    char answer[16] = {};
    const auto n = ::read(fd, answer, sizeof answer - 1);
    ::close(fd);
    return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : std::string();
  };
  for (const char* bad : {R"({"args":["prog"],"cwd":5})", R"({"args":["prog",7]})", R"([1,2])", "{not json"}) {
    EXPECT_EQ(send(bad), "bad\n") << bad;
  }
  // And it still takes a well-formed second start, which ends with 0 only once a first instance
  // has taken its link: the one that got the bad messages lived on past them.
  auto second = s().start_program({"ovix://library"});
  EXPECT_EQ(second.wait(60s), 0);
  EXPECT_FALSE(s().program().wait(0ms)) << "the first instance ended";
}

// Local processes that connect to the hand-over socket, write a little and stall hold up no real
// second start: its link is delivered and it ends with 0.
TEST_F(ProgramTest, StalledWritersOnTheHandOverSocketDoNotHoldUpASecondStart) {
  const auto socket_path = s().handover_socket();
  ASSERT_FALSE(socket_path.empty());
  std::vector<int> writers;
  for (int i = 0; i < 24; ++i) {
    const int fd = connect_to(socket_path);
    ASSERT_GE(fd, 0) << i;
    writers.push_back(fd);
    ASSERT_EQ(::write(fd, "{", 1), 1);
  }
  s().eval(
      "main",
      "(window.__nav = [], window.__OVIX_IPC__.listen('desktop:navigate', (e) => window.__nav.push(e.payload)), true)");
  // Each stalled writer may hold its connection for 5 s: served one after another, they would hold
  // the second start up for two minutes.
  auto second = s().start_program({"ovix://library/item?tab=2"});
  EXPECT_EQ(second.wait(60s), 0);
  EXPECT_TRUE(s().wait_for("main", "window.__nav.length > 0", 60s));
  EXPECT_EQ(s().eval("main", "window.__nav[0]"), "/library/item?tab=2");
  for (const int fd : writers) ::close(fd);
}

// A second start whose whole message waits at the hand-over socket hands its link over and ends
// with 0, although the socket is full of peers that have each written a byte and another
// connection is taken right behind it. The program is held meanwhile, as a busy machine may hold
// it, so that the two are taken in one batch when it runs again.
TEST_F(ProgramTest, ASecondStartTakenTogetherWithAnotherIntoAFullHandOverSocketHandsItsUrlOver) {
  const auto socket_path = s().handover_socket();
  ASSERT_FALSE(socket_path.empty());
  const auto connect_peer = [&] { return connect_to(socket_path); };
  std::vector<int> peers;
  const struct ClosePeers {
    std::vector<int>& fds;
    ~ClosePeers() {
      for (const int fd : fds) ::close(fd);
    }
  } close_peers{peers};
  // The socket serves 64 peers at once: all but one place taken by writers that stall.
  for (int i = 0; i < 63; ++i) {
    const int fd = connect_peer();
    ASSERT_GE(fd, 0) << i;
    peers.push_back(fd);
    ASSERT_EQ(::write(fd, "{", 1), 1);
  }
  {
    // Answered after the writers' bytes had arrived: the program has read them all.
    const int fd = connect_peer();
    ASSERT_GE(fd, 0);
    peers.push_back(fd);
    ASSERT_EQ(::write(fd, "[1,2]", 5), 5);
    ::shutdown(fd, SHUT_WR);
    char answer[8] = {};
    ASSERT_EQ(::read(fd, answer, sizeof answer), 4);
    ASSERT_STREQ(answer, "bad\n");
  }
  s().eval(
      "main",
      "(window.__nav = [], window.__OVIX_IPC__.listen('desktop:navigate', (e) => window.__nav.push(e.payload)), true)");

  ASSERT_TRUE(s().program().pause());
  const struct Resume {
    Child& program;
    ~Resume() { program.resume(); }
  } resume{s().program()};
  auto second = s().start_program({"ovix://library/item?tab=2"});
  ASSERT_TRUE(eventually([&] { return second.has_message_waiting_to_be_accepted(); }, 30s))
      << "the second start's message never reached the socket";
  const int behind = connect_peer();
  ASSERT_GE(behind, 0);
  peers.push_back(behind);
  s().program().resume();

  EXPECT_EQ(second.wait(30s), 0);
  ASSERT_TRUE(s().wait_for("main", "window.__nav.length > 0", 30s));
  EXPECT_EQ(s().eval("main", "window.__nav[0]"), "/library/item?tab=2");
}

TEST_F(ProgramTest, ScreenshotOfTheMainWindowIsSaved) {
  ASSERT_TRUE(s().wait_for("main", "document.getElementById('meta').textContent.length > 0"));
  std::filesystem::create_directories(OVIX_E2E_ARTIFACTS);
  const auto png = std::filesystem::path(OVIX_E2E_ARTIFACTS) / "main-window.png";
  std::filesystem::remove(png);
  auto shot = s().request({{"op", "snapshot"}, {"label", "main"}, {"path", png.string()}});
  ASSERT_TRUE(shot.value("ok", false)) << shot.dump();
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_GT(std::filesystem::file_size(png), 5000u);
}

}  // namespace
}  // namespace ovix::e2e
