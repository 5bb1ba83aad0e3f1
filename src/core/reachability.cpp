/*
 * Checks whether a service URL accepts TCP connections. `probe_service_reachable` takes the host
 * from the URL and handles it in one of two ways. An address literal becomes a single
 * `SocketAddress` at once. A name goes to the resolver, either the one in `ProbeOptions` or
 * `getaddrinfo`. It then tries at most `probe_max_addresses` addresses in order, each with the
 * injected connector or with a non-blocking connect polled in 100 ms slices. The first success
 * ends the probe, and `FileDescriptor` closes the socket on every return path, so a connection is
 * closed as soon as it is reported.
 */
#include "core/reachability.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace ovix::core {
namespace {

// Owns one descriptor and closes it when destroyed; a negative value, as from a failed `socket`,
// is never closed, and copying is deleted so no descriptor is closed twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text(int error) { return std::strerror(error); }

std::uint16_t port_for(const url::Url& url) {
  if (auto explicit_port = url.port()) return *explicit_port;
  const auto& scheme = url.scheme();
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return 443;
}

}  // namespace

std::string unable_to_connect_text(std::string_view host) {
  return ovix::format("Unable to connect to {}. Check your internet connection and try again.", host);
}

// IPv4 is tried first, then IPv6; `inet_pton` answers 1 only for a complete literal, so "::1"
// fails the first parse and passes the second. The port goes in network byte order, and `length`
// is the concrete struct's size, which `connect` needs.
std::optional<SocketAddress> SocketAddress::from_ip(const std::string& ip, std::uint16_t port) {
  SocketAddress out;
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
    return out;
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
    return out;
  }
  return std::nullopt;
}

// The family picks which struct to copy out; any family other than AF_INET is read as IPv6.
std::uint16_t SocketAddress::port() const {
  if (storage.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &storage, sizeof v4);
    return ntohs(v4.sin_port);
  }
  sockaddr_in6 v6{};
  std::memcpy(&v6, &storage, sizeof v6);
  return ntohs(v6.sin6_port);
}

// The IPv6 text is bracketed so the colon before the port cannot be read as part of the address.
std::string SocketAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &storage, sizeof v4);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return ovix::format("{}:{}", text, port());
  }
  sockaddr_in6 v6{};
  std::memcpy(&v6, &storage, sizeof v6);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  return ovix::format("[{}]:{}", text, port());
}

Result<std::vector<SocketAddress>> resolve_with_system(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  // The port goes in as decimal service text, so every returned address already carries it.
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return fail(::gai_strerror(rc));
  std::vector<SocketAddress> out;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    // Entries too large for the storage or of another family are skipped, so a successful lookup
    // can still yield an empty list, which the probe counts as a resolution failure.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    SocketAddress address;
    std::memcpy(&address.storage, ai->ai_addr, ai->ai_addrlen);
    address.length = ai->ai_addrlen;
    out.push_back(address);
  }
  ::freeaddrinfo(found);
  return out;
}

// The socket is non-blocking, so `connect` returns at once: 0 for an immediate success, or
// EINPROGRESS while the handshake runs on.
Status connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout,
                            const std::function<bool()>& cancelled) {
  FileDescriptor socket_fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return fail(errno_text(errno));
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
    return ok_status();
  }
  if (errno != EINPROGRESS) return fail(errno_text(errno));
  // A steady-clock deadline, so changes to the wall clock neither shorten nor lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline is checked before cancellation, so an expired attempt reports a time-out even
    // when cancellation was also asked for.
    if (left.count() <= 0) return fail("connection timed out");
    if (cancelled && cancelled()) return fail("connection cancelled");
    // Short slices, so that a cancellation is seen soon.
    constexpr std::chrono::milliseconds slice{100};
    pollfd pfd{socket_fd.get(), POLLOUT, 0};
    // Waits at most min(left, 100 ms): with the 4000 ms default that is about 40 passes, each one
    // rechecking the deadline and `cancelled`.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min(left, slice).count()));
    if (ready < 0) {
      // An interrupted wait is retried; the deadline keeps counting.
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (ready == 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt ended; SO_ERROR tells whether it succeeded or, for
    // example, was refused.
    if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(errno_text(errno));
    if (error != 0) return fail(errno_text(error));
    return ok_status();  // the connection closes with the descriptor
  }
}

Status probe_service_reachable(const url::Url& url, const ProbeOptions& options) {
  const auto& host = url.host();
  if (!host || host->serialized.empty()) return fail(invalid_host_text);
  const std::string& host_text = host->serialized;
  const std::uint16_t port = port_for(url);

  // An address literal is the address itself; only names go to the resolver. The URL keeps an
  // IPv6 literal in brackets, which the address parser does not take.
  std::vector<SocketAddress> addresses;
  std::string literal = host_text;
  // Strips the brackets: "[::1]" becomes "::1".
  if (host->kind == url::HostKind::Ipv6 && literal.size() >= 2) literal = literal.substr(1, literal.size() - 2);
  if (host->kind == url::HostKind::Ipv4 || host->kind == url::HostKind::Ipv6) {
    auto address = SocketAddress::from_ip(literal, port);
    if (!address) return fail(resolve_failed_text);
    addresses.push_back(*address);
  } else {
    // An injected resolver replaces the system one; either one's own error text is dropped for
    // `resolve_failed_text`.
    auto resolved = options.resolve ? options.resolve(host_text, port) : resolve_with_system(host_text, port);
    if (!resolved || resolved->empty()) return fail(resolve_failed_text);
    addresses = std::move(resolved).value();
  }

  // Example: five resolved addresses give three attempts, two give two.
  const std::size_t attempts = std::min(addresses.size(), probe_max_addresses);
  for (std::size_t i = 0; i < attempts; ++i) {
    // Cancellation ends the attempts early, and the probe then reports `unable_to_connect_text`.
    if (options.cancelled && options.cancelled()) break;
    // An injected connector is not given `cancelled`; only the system connector polls it.
    const auto connected = options.connect
                               ? options.connect(addresses[i], options.connect_timeout)
                               : connect_with_timeout(addresses[i], options.connect_timeout, options.cancelled);
    if (connected) return ok_status();
  }
  return fail(unable_to_connect_text(host_text));
}

// Takes the URL and options by value, so the job holds its own copies.
Status probe_service_task(url::Url url, ProbeOptions options) { return probe_service_reachable(url, options); }

}  // namespace ovix::core
