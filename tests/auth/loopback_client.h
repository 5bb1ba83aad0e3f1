#pragma once
// A client of the loopback sign-in server over real sockets on 127.0.0.1, and a look at the
// sockets this process holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ovix::auth::testing {

using namespace std::chrono_literals;

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Asks `done` until it holds, a millisecond apart, for at most `limit`; false when it never did.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class Client {
 public:
  // How a connection ended, as the client saw it.
  enum class End { Closed, Reset, StillOpen };

  // A connection not made within `connect_limit` (one the server never takes) is a failure.
  explicit Client(std::uint16_t port, std::chrono::milliseconds connect_limit = 10s)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const timeval limit{static_cast<time_t>(connect_limit.count() / 1000),
                        static_cast<suseconds_t>(connect_limit.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const auto a = loopback_address(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      error_ = errno;
      close();
    }
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  int connect_error() const { return error_; }
  // The client's own port, by which the server's end of this connection is known.
  std::uint16_t local_port() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
  }
  // Whether the server has sent its end of the stream (or reset), without waiting: only for a
  // moment that a later event has shown to be after anything the server did.
  bool ended_by_server() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  void send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Waits (a bounded while) until every byte sent has reached the server's end, where its socket
  // holds them for the server to read; false when they never did.
  bool delivered(std::chrono::milliseconds limit = 10s) const {
    bool failed = false;
    const bool sent = eventually(
        [&] {
          int unacknowledged = 0;
          failed = ::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0;
          return failed || unacknowledged == 0;
        },
        limit);
    return sent && !failed;
  }
  // Ends the request side, as a client that has nothing more to say.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Ends the connection with a reset, as a peer that gives up does.
  void reset() {
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }

  // Reads what the server sends for up to `limit` of real time, or until it ends the connection.
  End receive(std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return End::StillOpen;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) == 0) return End::StillOpen;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return End::Closed;
      if (n < 0) return errno == ECONNRESET ? End::Reset : End::StillOpen;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string& received() const { return received_; }

  // Whether the server has reset the connection, as it does when it closes a socket with bytes
  // of ours still unread. Looked at once, after an event that must follow such a reset.
  bool was_reset() const {
    pollfd p{fd_, 0, 0};  // errors and hang-ups are always reported
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
  }

 private:
  int fd_;
  int error_ = 0;
  std::string received_;
};

inline void PrintTo(Client::End end, std::ostream* os) {
  *os << (end == Client::End::Closed ? "closed" : end == Client::End::Reset ? "reset" : "still open");
}

// Whether a connection to the port is refused, as it is once the server has closed it.
inline bool refuses_connections(std::uint16_t port) {
  Client probe(port);
  return !probe.connected() && probe.connect_error() == ECONNREFUSED;
}

inline std::uint16_t peer_port(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

// The descriptors of this process whose sockets are bound to 127.0.0.1:`port`: a listener and
// the connections it accepted.
inline std::vector<int> sockets_bound_to(std::uint16_t port) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port) {
      found.push_back(fd);
    }
  }
  return found;
}

// The server's end of the client's connection, when the server (in this process) holds it; -1
// otherwise.
inline int server_end_of(std::uint16_t port, const Client& client) {
  const std::uint16_t own = client.local_port();
  for (const int fd : sockets_bound_to(port)) {
    if (own != 0 && peer_port(fd) == own) return fd;
  }
  return -1;
}

// Waits (a bounded while) until the server holds its end of the client's connection.
inline bool server_took(std::uint16_t port, const Client& client, std::chrono::milliseconds limit = 10s) {
  return eventually([&] { return server_end_of(port, client) >= 0; }, limit);
}

// Waits (a bounded while) until the server has taken the connection and read every byte the
// client sent: none is left in flight or unread at the server's end. False when the server let
// the connection go first, or the guard ran out.
inline bool server_has_read(std::uint16_t port, const Client& client, std::chrono::milliseconds limit = 10s) {
  if (!server_took(port, client, limit) || !client.delivered(limit)) return false;
  bool let_go = false;
  const bool read = eventually(
      [&] {
        const int end = server_end_of(port, client);
        let_go = end < 0;
        int unread = 0;
        return let_go || (::ioctl(end, FIONREAD, &unread) == 0 && unread == 0);
      },
      limit);
  return read && !let_go;
}

}  // namespace ovix::auth::testing
