#pragma once
// Real sockets on 127.0.0.0/8 only, for the service probe's tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace ovix::testing {

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

inline sockaddr_in loopback(const char* ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A port on 127.0.0.1 that is bound but takes no connections, so a connect is refused.
class RefusingPort {
 public:
  RefusingPort() {
    auto a = loopback("127.0.0.1", 0);
    ::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  Socket socket_;
  std::uint16_t port_ = 0;
};

// A listener on 127.0.0.1, on a system-chosen port unless one is given.
class Listener {
 public:
  explicit Listener(int backlog = 16, std::uint16_t port = 0) {
    auto a = loopback("127.0.0.1", port);
    int on = 1;
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(socket_.fd(), backlog);
    socklen_t len = sizeof a;
    ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }

  // Whether a connection is waiting to be accepted (does not wait).
  bool has_pending() const {
    pollfd p{socket_.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  // Accepts one waiting connection (blocks until one comes).
  Socket accept() const { return Socket(::accept(socket_.fd(), nullptr, nullptr)); }

 private:
  Socket socket_;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 whose connects never complete: a listener with no room in its accept queue,
// filled by one connection it never accepts, so the system drops every further handshake.
class BlackHole {
 public:
  explicit BlackHole(std::uint16_t port = 0)
      : listener_(0, port), filler_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    auto a = loopback("127.0.0.1", listener_.port());
    ::connect(filler_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  Socket filler_;
};

// Whether the peer of `s` has closed the connection: a blocking read returns end of file.
inline bool peer_closed(const Socket& s) {
  char c = 0;
  return ::recv(s.fd(), &c, 1, 0) == 0;
}

}  // namespace ovix::testing
