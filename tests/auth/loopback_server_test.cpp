#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>

#include <atomic>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auth/loopback_replies.h"
#include "auth/loopback_server.h"
#include "loopback_client.h"
#include "replies.h"
#include "platform/sim/sim_platform.h"

namespace ovix::auth {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::eventually;
using testing::kBadRequest;
using testing::kExpired;
using testing::kSignedIn;
using testing::refuses_connections;
using testing::server_end_of;
using testing::server_has_read;
using testing::server_took;
using testing::sockets_bound_to;

constexpr std::string_view kState = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
constexpr std::string_view kOlderState = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3";
constexpr std::string_view kCode = "c0de-0f-the-browser-1234";

// The program's own replies: their lengths, and the same bytes as the copies the other tests
// compare the wire with.
TEST(LoopbackReplies, HaveTheirFixedLengths) {
  EXPECT_EQ(kLoopbackBadRequestReply.size(), 78u);
  EXPECT_EQ(kLoopbackSignedInPage.size(), 548u);
  EXPECT_EQ(kLoopbackExpiredPage.size(), 164u);
  EXPECT_EQ(kLoopbackBadRequestReply, kBadRequest);
  EXPECT_EQ(loopback_page_reply("200 OK", kLoopbackSignedInPage), kSignedIn);
  EXPECT_EQ(loopback_page_reply("400 Bad Request", kLoopbackExpiredPage), kExpired);
}

const std::string kHeaders = "Host: 127.0.0.1\r\nUser-Agent: test\r\nAccept: text/html\r\n\r\n";

std::string callback_target(std::string_view state = kState) {
  return "/callback?code=" + std::string(kCode) + "&state=" + std::string(state);
}

std::string request(std::string_view method, std::string_view target) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" + kHeaders;
}

// A callback whose request line, line feed included, is exactly `length` bytes long.
std::string callback_line_of(std::size_t length) {
  std::string line = "GET " + callback_target() + "&pad=";
  const std::string tail = " HTTP/1.1\r\n";
  line.append(length - line.size() - tail.size(), 'x');
  return line + tail + kHeaders;
}

struct Completion {
  std::string code;
  std::string state;
  friend bool operator==(const Completion&, const Completion&) = default;
};

// A server for the attempt kState on a clock the test moves, whose completions are recorded.
class ServerFixture {
 public:
  explicit ServerFixture(Status result = ok_status(), std::function<bool()> attempt_is_current = {})
      : result_(std::move(result)) {
    LoopbackHooks hooks;
    hooks.attempt_is_current = std::move(attempt_is_current);
    hooks.complete = [this](std::string_view code, std::string_view state) {
      std::lock_guard lock(mutex_);
      completions_.push_back({std::string(code), std::string(state)});
      return result_;
    };
    auto started = LoopbackServer::start(std::string(kState), clock, std::move(hooks));
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    if (started.ok()) server = std::move(*started);
  }

  std::uint16_t port() const { return server->port(); }

  std::vector<Completion> completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
  }

  // Moves the clock half a second at a time until the server ends the client's connection,
  // sending `drip` one byte per step meanwhile. Gives up after 10 s of the server's time, while
  // a longer drip is still coming.
  Client::End advance_until_closed(Client& client, std::string_view drip = {}) {
    for (int step = 0; step < 20; ++step) {
      if (step < static_cast<int>(drip.size())) client.send(drip.substr(static_cast<std::size_t>(step), 1));
      clock.advance(500ms);
      if (const auto end = client.receive(50ms); end != Client::End::StillOpen) return end;
    }
    return Client::End::StillOpen;
  }

  platform::sim::SimClock clock;
  std::unique_ptr<LoopbackServer> server;

 private:
  Status result_;
  mutable std::mutex mutex_;
  std::vector<Completion> completions_;
};

// What the client does with its connection.
enum class Act { Sends, SendsThenFinishes, StaysSilent, Drips, SendsMoreAfterTheReply };

struct ExchangeCase {
  const char* name;
  std::string bytes;
  Act client;
  std::string reply;  // exactly what comes back; empty: the server closes without a word
  bool completes;     // the program was asked to complete the sign-in with (kCode, kState)
  bool server_goes_on;
  Status completion = ok_status();
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class LoopbackExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(LoopbackExchange, RepliesExactlyAndGoesOnOrEnds) {
  const auto& c = GetParam();
  ServerFixture f(c.completion);
  ASSERT_TRUE(f.server);
  {
    Client client(f.port());
    ASSERT_TRUE(client.connected());
    Client::End end = Client::End::StillOpen;
    switch (c.client) {
      case Act::Sends: client.send(c.bytes); break;
      case Act::SendsThenFinishes:
        client.send(c.bytes);
        client.finish_sending();
        break;
      case Act::StaysSilent: end = f.advance_until_closed(client); break;
      case Act::Drips: end = f.advance_until_closed(client, c.bytes); break;
      case Act::SendsMoreAfterTheReply: client.send(c.bytes); break;
    }
    if (end == Client::End::StillOpen) end = client.receive();
    EXPECT_EQ(client.received(), c.reply);
    if (c.client == Act::SendsMoreAfterTheReply) {
      // A body still coming after the reply is read and dropped while the connection stays open,
      // never answered with a reset.
      client.send(std::string(64 * 1024, 'b'));
      EXPECT_TRUE(server_has_read(f.port(), client));
      EXPECT_FALSE(client.was_reset());
    }
    if (c.reply.empty()) {
      EXPECT_NE(end, Client::End::StillOpen);
    } else {
      // A clean end: the rest of the request was read, so the close sent no reset.
      EXPECT_EQ(end, Client::End::Closed);
    }
  }
  std::vector<Completion> expected;
  if (c.completes) expected.push_back({std::string(kCode), std::string(kState)});
  EXPECT_EQ(f.completions(), expected);

  if (c.server_goes_on) {
    Client next(f.port());
    next.send(request("GET", callback_target()));
    EXPECT_EQ(next.receive(), Client::End::Closed);
    EXPECT_EQ(next.received(), kSignedIn);
    EXPECT_EQ(f.completions().size(), expected.size() + 1);
  } else {
    ASSERT_TRUE(f.server->wait_stopped(10s));
    EXPECT_TRUE(refuses_connections(f.port()));
  }
}

std::string exchange_name(const ::testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Requests, LoopbackExchange,
    ::testing::Values(
        ExchangeCase{"Callback", request("GET", callback_target()), Act::Sends, kSignedIn, true, false},
        ExchangeCase{"CallbackWithBareLineFeedNoVersion", "GET " + callback_target() + "\n" + kHeaders, Act::Sends,
                     kSignedIn, true, false},
        ExchangeCase{"CallbackCutShortByTheEndOfTheStream", "GET " + callback_target() + " HTTP/1.1",
                     Act::SendsThenFinishes, kSignedIn, true, false},
        ExchangeCase{"CompletionRefused", request("GET", callback_target()), Act::Sends, kExpired, true, false,
                     fail("Invalid authorization code.")},
        ExchangeCase{"OlderAttemptsState", request("GET", callback_target(kOlderState)), Act::Sends, kBadRequest, false,
                     true},
        ExchangeCase{"StateWithTrailingSpace", request("GET", callback_target(std::string(kState) + "%20")), Act::Sends,
                     kBadRequest, false, true},
        ExchangeCase{"Post", request("POST", callback_target()), Act::Sends, kBadRequest, false, true},
        ExchangeCase{"PostWithABodyStillComing",
                     "POST " + callback_target() + " HTTP/1.1\r\nContent-Length: 65536\r\n\r\n",
                     Act::SendsMoreAfterTheReply, kBadRequest, false, true},
        ExchangeCase{"LowerCaseGet", request("get", callback_target()), Act::Sends, kBadRequest, false, true},
        ExchangeCase{"TrailingSlash",
                     request("GET", "/callback/?code=c0de-0f-the-browser-1234&state=" + std::string(kState)),
                     Act::Sends, kBadRequest, false, true},
        ExchangeCase{"CapitalPath",
                     request("GET", "/Callback?code=c0de-0f-the-browser-1234&state=" + std::string(kState)), Act::Sends,
                     kBadRequest, false, true},
        ExchangeCase{"DotSegment", request("GET", "/." + callback_target()), Act::Sends, kSignedIn, true, false},
        ExchangeCase{"EncodedDotSegment", request("GET", "/%2e" + callback_target()), Act::Sends, kSignedIn, true,
                     false},
        ExchangeCase{"Backslash", request("GET", "\\" + callback_target().substr(1)), Act::Sends, kBadRequest, false,
                     true},
        ExchangeCase{"PortBeforeThePath", request("GET", ":80" + callback_target()), Act::Sends, kBadRequest, false,
                     true},
        ExchangeCase{"NoState", request("GET", "/callback?code=c0de-0f-the-browser-1234"), Act::Sends, kBadRequest,
                     false, true},
        ExchangeCase{"LineOfTheLongestLength", callback_line_of(8192), Act::Sends, kSignedIn, true, false},
        ExchangeCase{"LineOneByteTooLong", callback_line_of(8193), Act::Sends, kBadRequest, false, true},
        ExchangeCase{"EmptyConnection", "", Act::SendsThenFinishes, kBadRequest, false, true},
        ExchangeCase{"SilentConnection", "", Act::StaysSilent, "", false, true},
        // Each byte comes well within 3 s of the last; the 3 s are for the whole connection.
        ExchangeCase{"DrippingConnection", "GET /callback?code=c0de-0f-the", Act::Drips, "", false, true},
        ExchangeCase{"LineNotUtf8", request("GET", callback_target() + "&x=\xC3\x28"), Act::Sends, "", false, true},
        // Only the request line must be UTF-8: the headers are never read.
        ExchangeCase{"HeaderNotUtf8", "GET " + callback_target() + " HTTP/1.1\r\nCookie: \xFF\xFE\r\n\r\n", Act::Sends,
                     kSignedIn, true, false}),
    exchange_name);

TEST(LoopbackServer, LifeEndsExactlyAtTheDeadline) {
  ServerFixture f;
  ASSERT_TRUE(f.server);
  f.clock.advance(kLoopbackLifetime - 1ns);
  {
    Client still_there(f.port());
    still_there.send(request("GET", "/favicon.ico"));
    EXPECT_EQ(still_there.receive(), Client::End::Closed);
    EXPECT_EQ(still_there.received(), kBadRequest);
  }
  f.clock.advance(1ns);
  ASSERT_TRUE(f.server->wait_stopped(10s));
  EXPECT_TRUE(refuses_connections(f.port()));
  EXPECT_TRUE(f.completions().empty());
}

TEST(LoopbackServer, EndsOnceItsAttemptIsNoLongerPending) {
  std::atomic<bool> current{true};
  ServerFixture f(ok_status(), [&] { return current.load(); });
  ASSERT_TRUE(f.server);
  {
    Client served(f.port());
    served.send(request("GET", callback_target(kOlderState)));
    EXPECT_EQ(served.receive(), Client::End::Closed);
    EXPECT_EQ(served.received(), kBadRequest);
  }
  current = false;
  ASSERT_TRUE(f.server->wait_stopped(10s));
  EXPECT_TRUE(refuses_connections(f.port()));
  EXPECT_TRUE(f.completions().empty());
}

TEST(LoopbackServer, StopEndsAConnectionInHandWithoutCompleting) {
  ServerFixture f;
  ASSERT_TRUE(f.server);
  Client client(f.port());
  client.send("GET " + callback_target());  // no line feed yet: the server waits for more
  ASSERT_TRUE(server_took(f.port(), client)) << "the server never took the connection";
  ASSERT_EQ(sockets_bound_to(f.port()).size(), 2u);

  f.server->stop();
  EXPECT_TRUE(sockets_bound_to(f.port()).empty());
  EXPECT_TRUE(refuses_connections(f.port()));
  client.send(" HTTP/1.1\r\n\r\n");
  EXPECT_NE(client.receive(), Client::End::StillOpen);
  EXPECT_EQ(client.received(), "");
  EXPECT_TRUE(f.completions().empty());
  f.server->stop();  // again: nothing left to do
}

TEST(LoopbackServer, StopWaitsForACompletionInProgress) {
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> returned{false};
  platform::sim::SimClock clock;
  LoopbackHooks hooks;
  hooks.complete = [&](std::string_view, std::string_view) {
    entered.set_value();
    release.get_future().wait();
    std::this_thread::sleep_for(20ms);
    returned = true;
    return ok_status();
  };
  auto server = LoopbackServer::start(std::string(kState), clock, std::move(hooks));
  ASSERT_TRUE(server.ok());
  Client client((*server)->port());
  client.send(request("GET", callback_target()));
  entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { (*server)->stop(); });
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  stopped.get();
  EXPECT_TRUE(returned);
}

// A hook may stop its own server or let it go (as the program does when the attempt it served
// is taken): the browser still gets the whole page and a clean end, and then the port closes.
TEST(LoopbackServer, AHookMayEndItsOwnServer) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "stopped");
    platform::sim::SimClock clock;
    std::mutex mutex;
    std::unique_ptr<LoopbackServer> server;
    LoopbackHooks hooks;
    hooks.complete = [&](std::string_view, std::string_view) {
      std::lock_guard lock(mutex);
      if (drop) server.reset();
      else server->stop();
      return ok_status();
    };
    auto started = LoopbackServer::start(std::string(kState), clock, std::move(hooks));
    ASSERT_TRUE(started.ok());
    const std::uint16_t port = (*started)->port();
    {
      std::lock_guard lock(mutex);
      server = std::move(*started);
    }
    Client client(port);
    client.send(request("GET", callback_target()));
    EXPECT_EQ(client.receive(), Client::End::Closed);
    EXPECT_EQ(client.received(), kSignedIn);
    // The server still reads what comes after its reply rather than resetting the connection.
    client.send(std::string(64 * 1024, 'b'));
    EXPECT_TRUE(server_has_read(port, client));
    EXPECT_FALSE(client.was_reset());
    client.close();
    EXPECT_TRUE(eventually([&] { return refuses_connections(port); }, 5s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(server == nullptr, drop);
  }
}

// Waits (a bounded while) until the server holds `count` connections of its port.
bool server_holds(std::uint16_t port, std::size_t count) {
  return eventually([&] { return sockets_bound_to(port).size() == count + 1; });  // and the listener
}

// Keeps the server at its check of the attempt, between two rounds of its loop, while the test
// holds it: what peers do meanwhile, the server finds all at once when it goes on.
class ServerGate {
 public:
  // The server's attempt hook: the attempt stays current, and the server waits here when held.
  std::function<bool()> attempt_is_current() {
    return [this] {
      std::unique_lock lock(mutex_);
      if (holding_) {
        ++arrivals_;
        changed_.notify_all();
        const auto release = releases_;
        changed_.wait(lock, [&] { return releases_ != release; });
      }
      return true;
    };
  }
  // Holds the server at its next check; false (and not held) when it never got there.
  bool hold() {
    std::unique_lock lock(mutex_);
    holding_ = true;
    const auto arrivals = arrivals_;
    if (changed_.wait_for(lock, 10s, [&] { return arrivals_ != arrivals; })) return true;
    holding_ = false;
    return false;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
      ++releases_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::uint64_t arrivals_ = 0;
  std::uint64_t releases_ = 0;
};

// Local peers that connect and say nothing, or start a request and stall, hold no time of the
// browser's: its callback is answered at once and completes the attempt. The server's clock
// stands still, so none of them ever runs out of time.
TEST(LoopbackServer, HundredsOfIdleAndSlowPeersDoNotDelayTheCallback) {
  ServerFixture f;
  ASSERT_TRUE(f.server);
  std::list<Client> peers;
  for (int i = 0; i < 300; ++i) {
    Client& peer = peers.emplace_back(f.port());
    ASSERT_TRUE(peer.connected()) << i;
    if (i % 2 == 1) peer.send("GET /callback?code=");
  }
  Client browser(f.port());
  browser.send(request("GET", callback_target()));
  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_EQ(browser.received(), kSignedIn);
  EXPECT_EQ(f.completions(), (std::vector<Completion>{{std::string(kCode), std::string(kState)}}));
}

// When the server is full, a newcomer closes the connection idle longest, counted from its last
// bytes or, for one that has sent none, from its arrival: the browser that has just come in and
// not written yet goes last, although every other peer has already spoken.
TEST(LoopbackServer, AFullServerClosesTheConnectionIdleLongestAndTheNewcomerLast) {
  ServerFixture f;
  ASSERT_TRUE(f.server);
  std::vector<std::unique_ptr<Client>> talkers;  // in the order they spoke
  for (std::size_t i = 0; i < kLoopbackMaxConnections; ++i) {
    auto& talker = talkers.emplace_back(std::make_unique<Client>(f.port()));
    talker->send("G");
    ASSERT_TRUE(server_has_read(f.port(), *talker)) << i;
  }
  Client browser(f.port());
  ASSERT_TRUE(server_took(f.port(), browser));
  EXPECT_EQ(talkers[0]->receive(), Client::End::Closed);
  EXPECT_EQ(talkers[0]->received(), "");

  Client behind(f.port());
  EXPECT_EQ(talkers[1]->receive(), Client::End::Closed);
  EXPECT_EQ(talkers[1]->received(), "");
  // Room is made for one newcomer at a time: the talker closed for this one was the only peer to go.
  EXPECT_GE(server_end_of(f.port(), browser), 0);

  browser.send(request("GET", callback_target()));
  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_EQ(browser.received(), kSignedIn);
}

// A callback waiting in its socket when the server takes it into a full server, with another
// connection right behind it in the same batch, is answered and completes the attempt, though
// every peer that fills the server has already sent a byte.
TEST(LoopbackServer, ACallbackTakenTogetherWithAnotherIntoAFullServerIsAnswered) {
  ServerGate gate;
  ServerFixture f(ok_status(), gate.attempt_is_current());
  ASSERT_TRUE(f.server);
  std::list<Client> peers;
  for (std::size_t i = 1; i < kLoopbackMaxConnections; ++i) {
    Client& peer = peers.emplace_back(f.port());
    peer.send("G");
    ASSERT_TRUE(peer.delivered()) << i;
  }
  {
    // Answered after the peers' bytes had arrived: the server has read them all.
    Client after_them(f.port());
    after_them.send(request("GET", "/favicon.ico"));
    ASSERT_EQ(after_them.receive(), Client::End::Closed);
    ASSERT_EQ(after_them.received(), kBadRequest);
  }
  ASSERT_TRUE(gate.hold());
  Client browser(f.port());
  browser.send(request("GET", callback_target()));
  EXPECT_TRUE(browser.delivered());
  Client behind(f.port());
  EXPECT_TRUE(behind.connected());
  gate.release();

  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_EQ(browser.received(), kSignedIn);
  EXPECT_EQ(f.completions(), (std::vector<Completion>{{std::string(kCode), std::string(kState)}}));
}

// A whole request taken into a full server is answered as it is taken and gives its place back
// at once: the one idle peer closed to make room for it is the only one to go, although another
// newcomer comes right behind it in the same batch.
TEST(LoopbackServer, AWholeRequestTakenIntoAFullServerCostsOnlyOnePlace) {
  ServerGate gate;
  ServerFixture f(ok_status(), gate.attempt_is_current());
  ASSERT_TRUE(f.server);
  std::vector<std::unique_ptr<Client>> idle;
  for (std::size_t i = 0; i < kLoopbackMaxConnections; ++i) {
    auto& peer = idle.emplace_back(std::make_unique<Client>(f.port()));
    ASSERT_TRUE(server_took(f.port(), *peer)) << i;
  }
  ASSERT_TRUE(gate.hold());
  Client whole(f.port());
  whole.send(request("GET", "/favicon.ico"));
  whole.finish_sending();
  ASSERT_TRUE(whole.delivered());
  Client behind(f.port());
  ASSERT_TRUE(behind.connected());
  gate.release();

  EXPECT_EQ(whole.receive(), Client::End::Closed);
  EXPECT_EQ(whole.received(), kBadRequest);
  ASSERT_TRUE(server_took(f.port(), behind));
  EXPECT_EQ(idle[0]->receive(), Client::End::Closed);
  EXPECT_GE(server_end_of(f.port(), *idle[1]), 0) << "a second idle peer was closed for the batch";
}

// While the server is busy, a burst of local peers, far more than it serves at once, waits in the
// port's listen queue, the system having done their handshakes: each connect of the burst is
// made without waiting, as a flooding process makes them, and one whose handshake a full queue
// dropped would stay unfinished. The browser's connect behind them is not dropped either, and its
// callback is answered once the server goes on.
TEST(LoopbackServer, ABurstWaitsInTheQueueWhileTheServerIsBusyAndTheCallbackBehindItIsAnswered) {
  ServerGate gate;
  ServerFixture f(ok_status(), gate.attempt_is_current());
  ASSERT_TRUE(f.server);
  ASSERT_TRUE(gate.hold());
  // Whatever happens below, the server is let go before it is stopped.
  const struct Release {
    ServerGate& gate;
    ~Release() { gate.release(); }
  } release_at_end{gate};
  struct Burst {
    std::vector<pollfd> fds;
    ~Burst() {
      for (const auto& p : fds) ::close(p.fd);
    }
  } burst;
  const auto address = testing::loopback_address(f.port());
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    burst.fds.push_back({fd, POLLOUT, 0});
    const int made = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(made == 0 || errno == EINPROGRESS) << "connect " << i << ": " << std::strerror(errno);
  }
  std::size_t connected = 0;
  const bool all_connected = eventually([&] {
    connected = 0;
    if (::poll(burst.fds.data(), burst.fds.size(), 0) < 0) return false;
    for (const auto& p : burst.fds) {
      if (p.revents == POLLOUT) ++connected;
    }
    return connected == burst.fds.size();
  });
  ASSERT_TRUE(all_connected) << connected << " of " << burst.fds.size() << " connected";
  Client browser(f.port());
  ASSERT_TRUE(browser.connected()) << std::strerror(browser.connect_error());
  browser.send(request("GET", callback_target()));
  gate.release();

  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_EQ(browser.received(), kSignedIn);
  EXPECT_EQ(f.completions(), (std::vector<Completion>{{std::string(kCode), std::string(kState)}}));
}

// A clock whose readings the test can hold: while armed, each reading waits until the test lets
// it go, so that a server can be stopped in the middle of what it is doing.
class HoldingClock final : public platform::Clock {
 public:
  platform::Instant now() override {
    std::unique_lock lock(mutex_);
    if (armed_) {
      ++readings_;
      changed_.notify_all();
      const auto releases = releases_;
      changed_.wait(lock, [&] { return releases_ != releases; });
    }
    return sim_.now();
  }
  void sleep_for(platform::Duration d) override { sim_.sleep_for(d); }
  bool sleep_unless_stopped(platform::Duration d, std::stop_token stop) override {
    return sim_.sleep_unless_stopped(d, std::move(stop));
  }

  // Holds every reading from now on.
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    seen_ = readings_;
  }
  // Waits for the next reading to be held; false when none came.
  bool await_reading() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return readings_ != seen_; });
  }
  // Lets the held reading go, and holds the next ones while `stay_armed`.
  void let_go(bool stay_armed) {
    {
      std::lock_guard lock(mutex_);
      armed_ = stay_armed;
      seen_ = readings_;
      ++releases_;
    }
    changed_.notify_all();
  }

 private:
  platform::sim::SimClock sim_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  std::uint64_t readings_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t releases_ = 0;
};

// A full server reads the connection it has chosen to close before closing it: the browser, held
// silent since long ago and so idle longest, whose callback arrives while the server is taking
// newcomers, is answered rather than closed unread.
TEST(LoopbackServer, AConnectionChosenToCloseIsReadFirstAndItsCallbackAnswered) {
  HoldingClock clock;
  ServerGate gate;
  std::atomic<int> completions{0};
  LoopbackHooks hooks;
  hooks.attempt_is_current = gate.attempt_is_current();
  hooks.complete = [&](std::string_view, std::string_view) {
    ++completions;
    return ok_status();
  };
  auto started = LoopbackServer::start(std::string(kState), clock, std::move(hooks));
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  // Whatever happens below, the clock is let go before the server is stopped.
  const struct LetGo {
    HoldingClock& clock;
    ~LetGo() { clock.let_go(false); }
  } let_go_at_end{clock};

  Client browser(server->port());
  ASSERT_TRUE(server_took(server->port(), browser));
  std::vector<std::unique_ptr<Client>> idle;
  for (std::size_t i = 2; i < kLoopbackMaxConnections; ++i) {
    auto& peer = idle.emplace_back(std::make_unique<Client>(server->port()));
    ASSERT_TRUE(server_took(server->port(), *peer)) << i;
  }
  ASSERT_TRUE(gate.hold());
  Client first(server->port());
  Client second(server->port());
  ASSERT_TRUE(first.connected() && second.connected());
  clock.arm();
  gate.release();
  // The server reads its clock as it takes each newcomer: stop it once `first` is in hand, before
  // it takes `second`, which needs the place of the one idle longest.
  for (;;) {
    ASSERT_TRUE(clock.await_reading()) << "the server never read its clock with the first newcomer in hand";
    if (server_end_of(server->port(), first) >= 0) break;
    clock.let_go(true);
  }
  browser.send(request("GET", callback_target()));
  ASSERT_TRUE(browser.delivered());
  clock.let_go(false);

  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_EQ(browser.received(), kSignedIn);
  EXPECT_EQ(completions.load(), 1);
}

// A connection has its 3 s in all, on the server's clock from the moment it was taken: silent, or
// sending a byte now and then, it is still held a moment before they are spent and closed without
// a word when they are.
TEST(LoopbackServer, AConnectionIsClosedWhenItsTimeIsSpentAndNotBefore) {
  for (const bool drips : {false, true}) {
    SCOPED_TRACE(drips ? "dripping" : "silent");
    ServerGate gate;
    ServerFixture f(ok_status(), gate.attempt_is_current());
    ASSERT_TRUE(f.server);
    Client client(f.port());
    ASSERT_TRUE(server_took(f.port(), client));
    // The next round start: the round that took the client has given it its time.
    ASSERT_TRUE(gate.hold());
    gate.release();
    // The budget is written out rather than read from the server: a changed budget must fail here.
    constexpr auto kBudget = std::chrono::seconds(3);
    constexpr auto kStep = std::chrono::milliseconds(500);
    for (auto moved = platform::Duration::zero(); moved + kStep < kBudget; moved += kStep) {
      if (drips) {
        client.send("G");
        ASSERT_TRUE(server_has_read(f.port(), client));
      }
      f.clock.advance(kStep);
    }
    f.clock.advance(kStep - 1ns);
    // Two round starts after the move: the round between them has looked at the time.
    ASSERT_TRUE(gate.hold());
    gate.release();
    ASSERT_TRUE(gate.hold());
    EXPECT_GE(server_end_of(f.port(), client), 0);
    EXPECT_FALSE(client.ended_by_server());
    gate.release();

    f.clock.advance(1ns);
    EXPECT_EQ(client.receive(), Client::End::Closed);
    EXPECT_EQ(client.received(), "");
  }
}

// A peer that ends its request and then resets the connection before the reply: the reply's
// write fails, and must not raise SIGPIPE (run where SIGPIPE kills, as it does by default).
TEST(LoopbackServerDeathTest, AReplyToAPeerThatResetSurvivesSigpipe) {
  const auto answer_a_reset_peer = [] {
    std::signal(SIGPIPE, SIG_DFL);
    // The server is kept at its check of the attempt while the peer ends and resets, so that
    // it reads the request and writes the reply only after the reset has arrived.
    ServerGate gate;
    ServerFixture f(ok_status(), gate.attempt_is_current());
    if (!f.server) std::_Exit(2);
    Client peer(f.port());
    peer.send("GET /favicon.ico HTTP/1.1");
    if (!server_holds(f.port(), 1)) std::_Exit(3);
    if (!gate.hold()) std::_Exit(4);
    peer.send("\r\n\r\n");
    peer.finish_sending();
    peer.reset();
    gate.release();
    // The server has given up the connection: the reply was written (and failed).
    std::_Exit(server_holds(f.port(), 0) ? 0 : 5);
  };
  EXPECT_EXIT(answer_a_reset_peer(), ::testing::ExitedWithCode(0), "");
}

// A browser started right after the server must not inherit its sockets.
TEST(LoopbackServer, SocketsAreClosedOnExec) {
  ServerFixture f;
  ASSERT_TRUE(f.server);
  Client silent(f.port());
  ASSERT_TRUE(server_took(f.port(), silent));
  const std::vector<int> fds = sockets_bound_to(f.port());
  ASSERT_EQ(fds.size(), 2u) << "the listener and the accepted connection";
  for (const int fd : fds) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

}  // namespace
}  // namespace ovix::auth
