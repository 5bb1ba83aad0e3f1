/*
 * Tests for probe_service_reachable, which takes a URL and ProbeOptions made of a resolver, a
 * connector and a per-attempt timeout. An IP literal host is used directly. Any other host is
 * resolved with the URL's port, or a default chosen by its scheme. The resulting addresses are
 * tried in order until one accepts, and that connection is closed straight away. Probing gives up
 * after three failed attempts. Every failure maps to one of a few fixed user-facing texts.
 * FakeResolver and RecordingConnector let the tests see which lookups and connections were made.
 * Only the last test uses the system resolver.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/reachability.h"
#include "support/loopback.h"

namespace ovix::core {
namespace {

using ovix::testing::BlackHole;
using ovix::testing::Listener;
using ovix::testing::RefusingPort;

url::Url parse(const std::string& text) { return *url::Url::parse(text); }

SocketAddress at(const char* ip, std::uint16_t port) { return *SocketAddress::from_ip(ip, port); }

// A resolver with a fixed answer that remembers what it was asked.
struct FakeResolver {
  // With the default empty list, the resolver succeeds but yields no address, which is the
  // "nothing to try" case.
  Result<std::vector<SocketAddress>> answer = std::vector<SocketAddress>{};
  std::vector<std::pair<std::string, std::uint16_t>> asked;

  Resolver get() {
    // The lambda captures this, so the FakeResolver must outlive every probe that uses it.
    return [this](const std::string& host, std::uint16_t port) -> Result<std::vector<SocketAddress>> {
      asked.emplace_back(host, port);
      return answer;
    };
  }
};

// The real connector, recording every address it is given.
struct RecordingConnector {
  std::mutex mutex;
  std::vector<std::string> tried;

  Connector get() {
    // Each attempt is recorded under the mutex before the real connect_with_timeout runs, so an
    // attempt counts even if it fails or times out.
    return [this](const SocketAddress& address, std::chrono::milliseconds timeout) {
      {
        std::lock_guard lock(mutex);
        tried.push_back(address.to_string());
      }
      return connect_with_timeout(address, timeout);
    };
  }
};

// The expected text names the host alone, even when the URL carries a port or path.
const std::string unreachable = "Unable to connect to ovix.test. Check your internet connection and try again.";

TEST(ServiceProbe, AnAcceptingAddressIsReachableAndTheConnectionIsClosedAtOnce) {
  Listener listener;
  FakeResolver resolver;
  auto probe = probe_service_reachable(parse("http://127.0.0.1:" + std::to_string(listener.port()) + "/"),
                                       ProbeOptions{resolver.get(), {}, std::chrono::seconds(4)});
  EXPECT_TRUE(probe.ok());
  EXPECT_TRUE(resolver.asked.empty());  // an address literal is not resolved
  auto accepted = listener.accept();
  // peer_closed on the accepted socket shows that the probe dropped its connection as soon as it
  // succeeded.
  EXPECT_TRUE(testing::peer_closed(accepted));
}

TEST(ServiceProbe, RefusedThenAcceptedSucceedsWithoutTryingTheThird) {
  RefusingPort refusing;
  Listener listener;
  FakeResolver resolver;
  // The third would be accepted too: only the record shows it was not tried.
  resolver.answer = std::vector<SocketAddress>{at("127.0.0.1", refusing.port()), at("127.0.0.1", listener.port()),
                                               at("127.0.0.1", listener.port())};
  RecordingConnector connector;
  EXPECT_TRUE(
      probe_service_reachable(parse("https://ovix.test"), {resolver.get(), connector.get(), std::chrono::seconds(4)})
          .ok());
  EXPECT_EQ(connector.tried, (std::vector<std::string>{"127.0.0.1:" + std::to_string(refusing.port()),
                                                       "127.0.0.1:" + std::to_string(listener.port())}));
  ASSERT_EQ(resolver.asked.size(), 1u);
  // Resolution happens once per probe, with https defaulting to port 443.
  EXPECT_EQ(resolver.asked[0], (std::pair<std::string, std::uint16_t>{"ovix.test", 443}));
}

TEST(ServiceProbe, AllRefusedFailsWithTheHostInTheText) {
  RefusingPort refusing;
  FakeResolver resolver;
  resolver.answer = std::vector<SocketAddress>{at("127.0.0.1", refusing.port())};
  auto probe =
      probe_service_reachable(parse("https://ovix.test:8443/path"), {resolver.get(), {}, std::chrono::seconds(4)});
  ASSERT_FALSE(probe.ok());
  EXPECT_EQ(probe.error(), unreachable);  // the host alone, without the port
}

TEST(ServiceProbe, ThreeTimeOutsFailAndTheFourthAddressIsNeverTried) {
  BlackHole hole;
  Listener answering;
  FakeResolver resolver;
  resolver.answer = std::vector<SocketAddress>{at("127.0.0.1", hole.port()), at("127.0.0.1", hole.port()),
                                               at("127.0.0.1", hole.port()), at("127.0.0.1", answering.port())};
  RecordingConnector connector;
  auto probe = probe_service_reachable(parse("https://ovix.test"),
                                       {resolver.get(), connector.get(), std::chrono::milliseconds(50)});
  ASSERT_FALSE(probe.ok());
  EXPECT_EQ(probe.error(), unreachable);
  EXPECT_EQ(connector.tried.size(), 3u);
  EXPECT_FALSE(answering.has_pending());
}

TEST(ServiceProbe, NoAddressOrAResolverErrorFailsWithTheResolveText) {
  FakeResolver empty;
  auto probe = probe_service_reachable(parse("https://ovix.test"), {empty.get(), {}, std::chrono::seconds(4)});
  // An empty answer and a resolver error give the same text; the resolver's own message is not
  // passed on.
  EXPECT_EQ(probe.error(), "Could not resolve Ovix. Check your internet connection.");

  FakeResolver broken;
  broken.answer = fail("Name or service not known");
  probe = probe_service_reachable(parse("https://ovix.test"), {broken.get(), {}, std::chrono::seconds(4)});
  EXPECT_EQ(probe.error(), "Could not resolve Ovix. Check your internet connection.");
}

TEST(ServiceProbe, AUrlWithoutAHostIsInvalid) {
  FakeResolver resolver;
  // Neither URL has a host, so the probe fails before anything is resolved, as the check after the
  // loop shows.
  for (const char* text : {"mailto:someone@ovix.app", "file:///tmp/x"}) {
    auto probe = probe_service_reachable(parse(text), {resolver.get(), {}, std::chrono::seconds(4)});
    ASSERT_FALSE(probe.ok()) << text;
    EXPECT_EQ(probe.error(), "Invalid Ovix host.") << text;
  }
  EXPECT_TRUE(resolver.asked.empty());
}

TEST(ServiceProbe, ThePortComesFromTheUrlOrItsScheme) {
  struct Case {
    const char* url;
    std::uint16_t port;
  };
  // Known schemes map to their ports (ws like http, wss like https, ftp to 21). An unknown scheme
  // such as gopher falls back to 443 unless the URL gives a port.
  for (const Case& c :
       {Case{"https://ovix.test:8443", 8443}, Case{"https://ovix.test", 443}, Case{"http://ovix.test", 80},
        Case{"ws://ovix.test", 80}, Case{"wss://ovix.test", 443}, Case{"ftp://ovix.test", 21},
        Case{"gopher://ovix.test", 443}, Case{"gopher://ovix.test:70", 70}}) {
    FakeResolver resolver;
    (void)probe_service_reachable(parse(c.url), {resolver.get(), {}, std::chrono::seconds(4)});
    ASSERT_EQ(resolver.asked.size(), 1u) << c.url;
    EXPECT_EQ(resolver.asked[0].second, c.port) << c.url;
  }
}

TEST(ServiceProbe, AnIpv6LiteralIsNotResolvedAndNamedWithItsBrackets) {
  RefusingPort refusing;  // nothing listens on [::1] at this port
  FakeResolver resolver;
  auto probe = probe_service_reachable(parse("http://[::1]:" + std::to_string(refusing.port())),
                                       {resolver.get(), {}, std::chrono::seconds(4)});
  ASSERT_FALSE(probe.ok());
  // An IPv6 host is named in the error text with its brackets kept.
  EXPECT_EQ(probe.error(), "Unable to connect to [::1]. Check your internet connection and try again.");
  EXPECT_TRUE(resolver.asked.empty());
}

// "localhost" is answered by the hosts file; no other name is looked up by these tests.
TEST(ServiceProbe, TheSystemResolverAndSocketsReachALocalListener) {
  Listener listener;
  // Here the default options are used, so the real resolver and connector handle the lookup and
  // the connection.
  EXPECT_TRUE(probe_service_reachable(parse("http://localhost:" + std::to_string(listener.port()))).ok());
}

}  // namespace
}  // namespace ovix::core
