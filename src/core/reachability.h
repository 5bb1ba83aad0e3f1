#pragma once
// Whether the web service accepts TCP connections: the start page's check before it hands over to
// the service, and the notch watchdog's before it reloads. A TCP connect and nothing more.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace ovix::core {

inline constexpr const char* invalid_host_text = "Invalid Ovix host.";
inline constexpr const char* resolve_failed_text = "Could not resolve Ovix. Check your internet connection.";
std::string unable_to_connect_text(std::string_view host);

// One IPv4 or IPv6 socket address.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // From an address literal ("127.0.0.1", "::1"); none when the text is no address.
  static std::optional<SocketAddress> from_ip(const std::string& ip, std::uint16_t port);
  std::uint16_t port() const;
  // "127.0.0.1:443", "[::1]:443".
  std::string to_string() const;
};

using Resolver = std::function<Result<std::vector<SocketAddress>>(const std::string& host, std::uint16_t port)>;
using Connector = std::function<Status(const SocketAddress& address, std::chrono::milliseconds timeout)>;

// The system resolver (getaddrinfo over TCP), addresses in the order it gives them.
Result<std::vector<SocketAddress>> resolve_with_system(const std::string& host, std::uint16_t port);
// Opens a TCP connection within `timeout` and closes it at once. `cancelled`, when given, is asked
// every few tenths of a second; once it answers true the attempt ends as failed.
Status connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout,
                            const std::function<bool()>& cancelled = {});

// How a probe reaches the network; empty parts use the system's.
struct ProbeOptions {
  Resolver resolve;
  Connector connect;
  std::chrono::milliseconds connect_timeout{4000};
  // The program is going down: a probe still waiting on the network gives up.
  std::function<bool()> cancelled;
};

inline constexpr std::size_t probe_max_addresses = 3;

// Blocks for up to the resolution time plus three connect time-outs. Failure: one of the three
// user-facing texts above.
Status probe_service_reachable(const url::Url& url, const ProbeOptions& options = {});

// The body of the blocking job that `boot_connect` starts: the probe on the URL it owns.
Status probe_service_task(url::Url url, ProbeOptions options);

}  // namespace ovix::core
