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
#include <system_error>

#include "auth/callback_request.h"
#include "base/crypto.h"
#include "base/thread.h"
#include "url/unicode.h"

namespace ovix::auth {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBadRequestReply =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request";
static_assert(kBadRequestReply.size() == 78);

constexpr std::string_view kSignedInPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Ovix Desktop</title><style>"
    "body{font-family:-apple-system,BlinkMacSystemFont,Segoe UI,sans-serif;display:flex;align-items:center;"
    "justify-content:center;min-height:100vh;margin:0;background:#0b0b0d;color:#f4f4f6;text-align:center}"
    "main{max-width:360px;padding:24px}h1{font-size:18px;margin-bottom:8px}"
    "p{font-size:13px;color:#9a9aa4;line-height:1.5}</style></head><body><main>"
    "<h1>You're signed in to Ovix Desktop</h1><p>You can close this tab and return to the Ovix app.</p>"
    "</main></body></html>";
static_assert(kSignedInPage.size() == 548);

constexpr std::string_view kExpiredPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Ovix Desktop</title></head><body>"
    "<p>Sign-in expired. Please start again from Ovix Desktop.</p></body></html>";
static_assert(kExpiredPage.size() == 164);

std::string html_reply(std::string_view status, std::string_view body) {
  std::string reply = "HTTP/1.1 ";
  reply += status;
  reply += "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: ";
  reply += std::to_string(body.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += body;
  return reply;
}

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
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

enum class Wait { Ready, Woken, TimedOut, Failed };

// Errors of one pending connection that accept passes on; the listener itself is fine.
bool connection_error(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

bool retry_io(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

struct LoopbackServer::Core {
  Core(Fd listener_fd, Fd wake_fd, std::string attempt_state, platform::Clock& time, LoopbackHooks server_hooks)
      : listener(std::move(listener_fd)),
        wake(std::move(wake_fd)),
        state(std::move(attempt_state)),
        clock(&time),
        hooks(std::move(server_hooks)),
        deadline(time.now() + kLoopbackLifetime) {}

  Fd listener;
  const Fd wake;  // readable once a stop is asked for from outside
  std::string state;
  // The owner's clock; only the server thread reads it, and replaces it when the owner lets go.
  platform::Clock* clock;
  LoopbackHooks hooks;
  const platform::Instant deadline;
  // The end of the connection in hand's time, on `clock`.
  platform::Instant connection_until;
  std::atomic<bool> stopping{false};

  mutable std::mutex ended_mutex;
  mutable std::condition_variable ended_changed;
  bool ended = false;

  void request_stop(bool wake_thread) {
    stopping.store(true);
    if (wake_thread) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
    }
  }

  // Waits at most `slice` for `fd`, or for a stop.
  Wait poll_once(int fd, short events, std::chrono::milliseconds slice) const {
    std::array<pollfd, 2> fds{pollfd{wake.get(), POLLIN, 0}, pollfd{fd, events, 0}};
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
    if (n < 0) return errno == EINTR ? Wait::TimedOut : Wait::Failed;
    if (fds[0].revents != 0) return Wait::Woken;
    if (fds[1].revents != 0) return Wait::Ready;
    return Wait::TimedOut;
  }

  // Waits for `fd` until the connection's time is up, in slices, so that a clock moved by hand
  // is seen as promptly as the real one.
  Wait await(int fd, short events) const {
    for (;;) {
      const auto now = clock->now();
      if (now >= connection_until) return Wait::TimedOut;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection_until - now);
      const Wait w = poll_once(fd, events, std::min<std::chrono::milliseconds>(left, kLoopbackPollInterval));
      if (w != Wait::TimedOut) return w;
    }
  }

  struct LineRead {
    enum class Kind { Line, TooLong, Failed, Stopped } kind;
    std::string line;
  };

  // The bytes up to and including the first line feed, or up to the end of the stream.
  LineRead read_request_line(int fd) const {
    std::string data;
    std::array<char, kLoopbackMaxRequestLine> chunk{};
    for (;;) {
      if (const auto lf = data.find('\n'); lf != std::string::npos) {
        data.resize(lf + 1);
        return {LineRead::Kind::Line, std::move(data)};
      }
      if (data.size() >= kLoopbackMaxRequestLine) return {LineRead::Kind::TooLong, {}};
      switch (await(fd, POLLIN)) {
        case Wait::Ready: break;
        case Wait::Woken: return {LineRead::Kind::Stopped, {}};
        case Wait::TimedOut:
        case Wait::Failed: return {LineRead::Kind::Failed, {}};
      }
      const ssize_t n = ::recv(fd, chunk.data(), kLoopbackMaxRequestLine - data.size(), 0);
      if (n == 0) return {LineRead::Kind::Line, std::move(data)};
      if (n < 0) {
        if (retry_io(errno)) continue;
        return {LineRead::Kind::Failed, {}};
      }
      data.append(chunk.data(), static_cast<std::size_t>(n));
    }
  }

  // Writes the whole reply, then reads what is left of the request until the client closes:
  // closing with unread bytes would send a reset, and a reset can throw away the reply before
  // the browser has read it. Failures are ignored; the caller closes the connection.
  void answer(int fd, std::string_view reply) const {
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && retry_io(errno) && await(fd, POLLOUT) == Wait::Ready) continue;
      return;
    }
    ::shutdown(fd, SHUT_WR);
    std::array<char, 4096> sink{};
    for (;;) {
      if (await(fd, POLLIN) != Wait::Ready) return;
      const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
      if (n == 0 || (n < 0 && !retry_io(errno))) return;
    }
  }

  enum class Served { Next, Last };

  Served serve(int fd) {
    connection_until = clock->now() + kLoopbackConnectionBudget;
    auto read = read_request_line(fd);
    switch (read.kind) {
      case LineRead::Kind::Stopped: return Served::Last;
      case LineRead::Kind::Failed: return Served::Next;
      case LineRead::Kind::TooLong: answer(fd, kBadRequestReply); return Served::Next;
      case LineRead::Kind::Line: break;
    }
    if (!url::is_valid_utf8(read.line)) return Served::Next;
    const auto request = parse_callback_request(read.line);
    if (!request || !constant_time_equals(request->state, state)) {
      answer(fd, kBadRequestReply);
      return Served::Next;
    }
    if (stopping.load()) return Served::Last;
    const Status completed = hooks.complete(request->code, request->state);
    answer(fd, completed ? html_reply("200 OK", kSignedInPage) : html_reply("400 Bad Request", kExpiredPage));
    return Served::Last;
  }

  void run() {
    serving_core = this;
    while (!stopping.load()) {
      if (clock->now() >= deadline) break;
      if (hooks.attempt_is_current && !hooks.attempt_is_current()) break;
      const Wait w = poll_once(listener.get(), POLLIN, kLoopbackPollInterval);
      if (w == Wait::TimedOut) continue;
      if (w != Wait::Ready) break;
      Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        if (connection_error(errno)) continue;
        break;
      }
      if (serve(connection.get()) == Served::Last) break;
    }
    listener.reset();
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
  if (::listen(listener.get(), 128) != 0) return fail(system_error_text("listen"));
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
    const auto left = core_->connection_until - core_->clock->now();
    core_->clock = system_clock;
    core_->connection_until = system_clock->now() + left;
    core_->request_stop(false);
    std::lock_guard lock(join_mutex_);
    if (thread_.joinable()) thread_.detach();
    return;
  }
  stop();
}

void LoopbackServer::stop() {
  if (serving_core == core_.get()) {
    // A hook cannot wait for its own thread; the reply it is part of still goes out whole.
    core_->request_stop(false);
    return;
  }
  core_->request_stop(true);
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

bool LoopbackServer::wait_stopped(std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->ended_mutex);
  return core_->ended_changed.wait_for(lock, limit, [&] { return core_->ended; });
}

}  // namespace ovix::auth
