#include "auth/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/callback_request.h"
#include "auth/loopback_replies.h"
#include "base/crypto.h"
#include "base/idleness.h"
#include "base/thread.h"
#include "url/unicode.h"

namespace ovix::auth {

std::string loopback_page_reply(std::string_view status, std::string_view page) {
  std::string reply = "HTTP/1.1 ";
  reply += status;
  reply += "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: ";
  reply += std::to_string(page.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += page;
  return reply;
}

namespace {

using namespace std::chrono_literals;

std::string system_error_text(std::string_view what) {
  std::string text(what);
  text += ": ";
  text += std::generic_category().message(errno);
  return text;
}

// The server a thread runs, so that a stop asked for from inside a hook is recognised.
thread_local const void* serving_core = nullptr;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Errors of one pending connection that accept passes on; the listener itself is fine.
bool connection_error(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One accepted connection: its request line being read, then its reply being written, then the
// rest of its request read and dropped until the peer closes (closing with unread bytes would
// send a reset, and a reset can throw away the reply before the browser has read it).
struct Connection {
  enum class Phase { Reading, Writing, Draining };

  Fd fd;
  // The end of its time, all reads together and the reply and the tail read after.
  platform::Instant until;
  Phase phase = Phase::Reading;
  std::string bytes;  // the request line read so far, then the reply
  std::size_t sent = 0;
  PeerActivity activity;  // for choosing whom to close when full
  short revents = 0;
};

bool idler(const Connection& a, const Connection& b) { return ovix::idler(a.activity, b.activity); }

}  // namespace

struct LoopbackServer::Core {
  Core(Fd listener_fd, Fd wake_fd, std::string attempt_state, platform::Clock& time, LoopbackHooks server_hooks)
      : listener(std::move(listener_fd)),
        wake(std::move(wake_fd)),
        state(std::move(attempt_state)),
        clock(&time),
        hooks(std::move(server_hooks)),
        deadline(time.now() + kLoopbackLifetime) {}

  // Only the server thread touches these, apart from what the destructor does from inside a
  // hook, which runs on that thread too.
  Fd listener;
  const Fd wake;  // readable once a stop is asked for from outside
  std::string state;
  // The owner's clock, replaced when the owner lets go from inside a hook.
  platform::Clock* clock;
  LoopbackHooks hooks;
  platform::Instant deadline;
  std::list<Connection> connections;
  std::uint64_t count = 0;
  // Whether a hook let the server go: only the connection it ran for is still answered.
  bool let_go = false;
  bool completed = false;

  // Asked for from outside: end at once; close the port and finish what is in hand.
  std::atomic<bool> stopping{false};
  std::atomic<bool> closing{false};

  mutable std::mutex ended_mutex;
  mutable std::condition_variable ended_changed;
  bool listening = true;
  bool ended = false;

  void wake_thread() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
  }

  // The server's own times on another clock, for a server its owner let go of.
  void move_to(platform::Clock& next) {
    const auto now = clock->now();
    const auto later = next.now();
    deadline = later + (deadline - now);
    for (auto& c : connections) c.until = later + (c.until - now);
    clock = &next;
  }

  void close_listener() {
    if (!listener) return;
    listener.reset();
    {
      std::lock_guard lock(ended_mutex);
      listening = false;
    }
    ended_changed.notify_all();
  }

  // Whether the port should close now. The hooks are asked only while nothing has ended them.
  bool accepting_is_over() {
    if (closing.load() || completed || let_go) return true;
    if (clock->now() >= deadline) return true;
    return hooks.attempt_is_current && !hooks.attempt_is_current();
  }

  void begin_reply(Connection& c, std::string reply) {
    c.bytes = std::move(reply);
    c.sent = 0;
    c.phase = Connection::Phase::Writing;
  }

  // A whole request line, or the bytes up to the end of the stream. False: close the connection
  // without a word.
  bool take_line(Connection& c) {
    if (!url::is_valid_utf8(c.bytes)) return false;
    const auto request = parse_callback_request(c.bytes);
    if (!request || !constant_time_equals(request->state, state)) {
      begin_reply(c, std::string(kLoopbackBadRequestReply));
      return true;
    }
    if (stopping.load()) return false;
    const Status done = hooks.complete(request->code, request->state);
    completed = true;
    begin_reply(c, done ? loopback_page_reply("200 OK", kLoopbackSignedInPage)
                        : loopback_page_reply("400 Bad Request", kLoopbackExpiredPage));
    return true;
  }

  // Moves the connection on as far as its socket allows. False: it is done and is closed.
  bool step(Connection& c) {
    std::array<char, 4096> chunk{};
    for (;;) {
      switch (c.phase) {
        case Connection::Phase::Reading: {
          const std::size_t room = std::min(chunk.size(), kLoopbackMaxRequestLine - c.bytes.size());
          const ssize_t n = ::recv(c.fd.get(), chunk.data(), room, 0);
          if (n < 0) {
            if (errno == EINTR) continue;
            return would_block(errno);
          }
          if (n == 0) {
            if (!take_line(c)) return false;
            continue;
          }
          c.activity.last = ++count;
          const std::size_t searched = c.bytes.size();
          c.bytes.append(chunk.data(), static_cast<std::size_t>(n));
          if (const auto lf = c.bytes.find('\n', searched); lf != std::string::npos) {
            c.bytes.resize(lf + 1);
            if (!take_line(c)) return false;
          } else if (c.bytes.size() >= kLoopbackMaxRequestLine) {
            begin_reply(c, std::string(kLoopbackBadRequestReply));
          }
          continue;
        }
        case Connection::Phase::Writing: {
          const ssize_t n = ::send(c.fd.get(), c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
          if (n < 0) {
            if (errno == EINTR) continue;
            return would_block(errno);
          }
          c.sent += static_cast<std::size_t>(n);
          if (c.sent < c.bytes.size()) continue;
          ::shutdown(c.fd.get(), SHUT_WR);
          c.bytes = {};
          c.phase = Connection::Phase::Draining;
          continue;
        }
        case Connection::Phase::Draining: {
          const ssize_t n = ::recv(c.fd.get(), chunk.data(), chunk.size(), 0);
          if (n > 0) continue;
          if (n < 0 && errno == EINTR) continue;
          return n < 0 && would_block(errno);
        }
      }
    }
  }

  // The owner let go from inside a hook run for this connection: it alone is still answered.
  void keep_only(std::list<Connection>::iterator it, bool keep) {
    if (keep) {
      connections.splice(connections.begin(), connections, it);
      connections.erase(std::next(connections.begin()), connections.end());
    } else {
      connections.clear();
    }
  }

  // Whether the server is to serve nothing more than what it has in hand: a stop from outside,
  // or a hook that let the server go.
  bool serving_is_over() const { return stopping.load() || let_go; }

  // Closes the connection idle longest, to make room for a newcomer. Each one chosen is read
  // first: one whose bytes have come since it was last read is not idle after all, and the
  // choice is made again; so a request that has arrived is never closed unread.
  void make_room() {
    for (std::size_t reads = 0; connections.size() >= kLoopbackMaxConnections;) {
      const auto idlest = std::min_element(connections.begin(), connections.end(), idler);
      if (reads++ == kLoopbackMaxConnections) {
        connections.erase(idlest);
        return;
      }
      const auto last = idlest->activity.last;
      const bool keep = step(*idlest);
      if (stopping.load()) return;
      if (let_go) {
        keep_only(idlest, keep);
        return;
      }
      if (!keep || idlest->activity.last == last) connections.erase(idlest);
    }
  }

  // Takes the connections waiting at the listener, each read as soon as it is taken: a request
  // whose bytes are already there completes before a newcomer taken after it in the same batch
  // looks for room. False on an error of the listener itself.
  bool accept_waiting() {
    for (std::size_t taken = 0; taken < kLoopbackMaxConnections; ++taken) {
      if (completed || serving_is_over()) return true;
      Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (would_block(errno)) return true;
        if (connection_error(errno)) continue;
        return false;
      }
      make_room();
      if (serving_is_over()) return true;
      Connection& c = connections.emplace_back();
      c.fd = std::move(fd);
      c.until = clock->now() + kLoopbackConnectionBudget;
      c.activity.last = ++count;
      const bool keep = step(c);
      if (stopping.load()) return true;
      if (let_go) {
        keep_only(std::prev(connections.end()), keep);
        return true;
      }
      if (!keep) connections.pop_back();
    }
    return true;
  }

  // Serves until the port is closed and every connection in hand is done, or a stop from
  // outside. Each round waits at most one poll interval, so that a clock moved by hand is seen
  // as promptly as the real one.
  void run() {
    serving_core = this;
    std::vector<pollfd> fds;
    while (!stopping.load()) {
      if (listener && accepting_is_over()) close_listener();
      const auto now = clock->now();
      connections.remove_if([&](const Connection& c) { return now >= c.until; });
      if (!listener && connections.empty()) break;

      auto wait = kLoopbackPollInterval;
      fds.clear();
      fds.push_back({wake.get(), POLLIN, 0});
      if (listener) fds.push_back({listener.get(), POLLIN, 0});
      for (const auto& c : connections) {
        fds.push_back({c.fd.get(), static_cast<short>(c.phase == Connection::Phase::Writing ? POLLOUT : POLLIN), 0});
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(c.until - now));
      }
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;
      if (fds[0].revents != 0) {
        std::uint64_t drained = 0;
        [[maybe_unused]] const auto read = ::read(wake.get(), &drained, sizeof drained);
        continue;  // the flags are looked at first
      }
      // The connections in hand before new ones, so that bytes already sent count before a
      // newcomer chooses whom to close.
      std::size_t at = listener ? 2 : 1;
      for (auto& c : connections) c.revents = fds[at++].revents;
      for (auto it = connections.begin(); it != connections.end();) {
        const bool keep = it->revents == 0 || step(*it);
        if (stopping.load()) break;
        if (let_go) {
          keep_only(it, keep);
          break;
        }
        it = keep ? std::next(it) : connections.erase(it);
      }
      if (listener && (fds[1].revents & POLLIN) != 0 && !accept_waiting()) close_listener();
      if (listener && (fds[1].revents & (POLLERR | POLLNVAL)) != 0) close_listener();
    }
    connections.clear();
    close_listener();
    hooks = {};
    state.clear();
    {
      std::lock_guard lock(ended_mutex);
      ended = true;
    }
    ended_changed.notify_all();
  }
};

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(std::string state, platform::Clock& clock,
                                                              LoopbackHooks hooks) {
  if (!hooks.complete) return fail("a loopback server needs a completion");
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return fail(system_error_text("socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(system_error_text("bind 127.0.0.1"));
  }
  // The longest queue the system allows: a burst of local peers waits there while the thread is
  // busy, instead of filling it and dropping the browser's connect, which then waits a second or
  // more to be sent again, or fails.
  if (::listen(listener.get(), SOMAXCONN) != 0) return fail(system_error_text("listen"));
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(system_error_text("local address"));
  }
  const std::uint16_t port = ntohs(address.sin_port);
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(system_error_text("eventfd"));

  auto core = std::make_shared<Core>(std::move(listener), std::move(wake), std::move(state), clock, std::move(hooks));
  auto thread = start_thread([core] { core->run(); });
  if (!thread) return fail("start the loopback server thread: " + thread.error());
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(core), std::move(thread).value(), port));
}

LoopbackServer::LoopbackServer(std::shared_ptr<Core> core, std::thread thread, std::uint16_t port)
    : core_(std::move(core)), thread_(std::move(thread)), port_(port) {}

LoopbackServer::~LoopbackServer() {
  if (serving_core == core_.get()) {
    // Destroyed from inside a hook: the thread keeps the core alive and ends after the
    // connection in hand, timed from here on by the system clock, as the owner's may go away
    // as soon as it has let go of the server.
    // Never destroyed: the thread let go here may still read it while the process exits.
    static auto* const system_clock = new platform::SystemClock;
    core_->move_to(*system_clock);
    core_->let_go = true;
    std::lock_guard lock(join_mutex_);
    if (thread_.joinable()) thread_.detach();
    return;
  }
  stop();
}

void LoopbackServer::stop() {
  if (serving_core == core_.get()) {
    // A hook cannot wait for its own thread; the reply it is part of still goes out whole.
    core_->let_go = true;
    return;
  }
  core_->stopping.store(true);
  core_->wake_thread();
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::stop_accepting() {
  core_->closing.store(true);
  if (serving_core == core_.get()) return;
  core_->wake_thread();
  std::unique_lock lock(core_->ended_mutex);
  core_->ended_changed.wait(lock, [&] { return !core_->listening || core_->ended; });
}

bool LoopbackServer::wait_stopped(std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->ended_mutex);
  return core_->ended_changed.wait_for(lock, limit, [&] { return core_->ended; });
}

}  // namespace ovix::auth
