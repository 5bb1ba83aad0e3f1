#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/idleness.h"
#include "base/log.h"
#include "platform/handover.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// A folder we may trust: ours, not a link, nobody else may write to it.
bool private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path)
    return fail(ovix::format("socket path too long: {}", path.string()));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The longest either end waits at a time: a clock moved by hand is seen as promptly as the real one.
constexpr std::chrono::milliseconds kStep{100};

std::chrono::milliseconds wait_until(platform::Instant now, platform::Instant deadline) {
  return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), std::chrono::milliseconds(1), kStep);
}

enum class Exchange { Taken, Refused, Unanswered, OutOfTime };

// One try at handing `text` over on a connection just made. The running instance answers a whole
// message before it takes it, and closes a connection it will not read without a word, so a
// close with no answer means the message was not taken and may be written again.
Exchange exchange(int fd, const std::string& text, platform::Clock& clock, platform::Instant deadline) {
  const auto wait_for = [&](short events) {
    const auto now = clock.now();
    if (now >= deadline) return false;
    pollfd p{fd, events, 0};
    (void)::poll(&p, 1, static_cast<int>(wait_until(now, deadline).count()));
    return true;
  };
  bool whole = true;
  for (std::size_t done = 0; done < text.size();) {
    const auto n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(POLLOUT)) return Exchange::OutOfTime;
    } else {
      // Closed before it had the whole message: unanswered when it made room, but a message it
      // refuses while we still write (one too long) is answered first, and that answer is final.
      whole = false;
      break;
    }
  }
  if (whole) (void)::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  // Once the time is spent the answer is looked for once more without waiting: an "ok" that came
  // at the last moment means the message was taken, and the second start must not say otherwise.
  for (bool last_look = false; answer.find('\n') == std::string::npos && answer.size() < sizeof buffer;) {
    const auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (last_look) return Exchange::OutOfTime;
      last_look = !wait_for(POLLIN);
    } else {
      break;  // the end of the stream, or a close that left bytes of ours unread
    }
  }
  if (answer.empty()) return Exchange::Unanswered;
  return answer.rfind("ok", 0) == 0 ? Exchange::Taken : Exchange::Refused;
}

// The running instance may still be opening its socket, or may close a connection it has no room
// for (a crowd of other local peers): both are tried again within the budget.
Result<bool> hand_over(const sockaddr_un& address, const std::string& text, platform::Clock& clock) {
  const auto deadline = clock.now() + SingleInstance::kHandOverBudget;
  std::string unreached = "no answer";
  bool reached = false;
  for (auto now = clock.now(); now < deadline; now = clock.now()) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(ovix::format("cannot create a socket: {}", std::strerror(errno)));
    // A full queue holds a connect back: for a step at most, so that the budget is kept.
    const auto step = wait_until(now, deadline);
    const timeval limit{0, static_cast<suseconds_t>(std::chrono::microseconds(step).count())};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_un)) != 0) {
      const int error = errno;
      ::close(fd);
      unreached = std::strerror(error);
      if (error != EAGAIN && error != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (!peer_is_us(fd)) {
      ::close(fd);
      return fail("the running instance's socket belongs to another user");
    }
    reached = true;
    const Exchange done = exchange(fd, text, clock, deadline);
    ::close(fd);
    if (done == Exchange::Taken) return true;
    if (done != Exchange::Unanswered) break;
  }
  if (reached) return fail("the running instance did not take the arguments");
  return fail(ovix::format("another instance runs but cannot be reached: {}", unreached));
}

}  // namespace

Result<fs::path> SingleInstance::runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && private_folder(xdg)) return fs::path(xdg);
  const fs::path dir = fs::temp_directory_path() / ovix::format("ovix-desktop-{}", ::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(ovix::format("cannot create {}: {}", dir.string(), std::strerror(errno)));
  }
  if (!private_folder(dir)) return fail(ovix::format("{} is not a private folder of this user", dir.string()));
  return dir;
}

SingleInstance::SingleInstance() {
  static auto* const system_clock = new platform::SystemClock;
  clock_ = system_clock;
}

SingleInstance::~SingleInstance() { stop(); }

Result<bool> SingleInstance::start(const std::string& identifier, const std::vector<std::string>& args,
                                   const fs::path& cwd, Handler handler) {
  auto folder = runtime_folder();
  if (!folder) return fail(folder.error());
  const fs::path lock_path = *folder / (identifier + ".lock");
  socket_path_ = *folder / (identifier + ".sock");
  auto address = socket_address(socket_path_);
  if (!address) return fail(address.error());

  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return fail(ovix::format("cannot open {}: {}", lock_path.string(), std::strerror(errno)));
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    return hand_over(*address, encode_handover(Handover{args, cwd}), *clock_);
  }

  // We are the instance. A socket file left behind by a crashed one is stale: the lock says so.
  ::unlink(socket_path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail(ovix::format("cannot create a socket: {}", std::strerror(errno)));
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un));
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd_, SOMAXCONN) != 0) {
    return fail(ovix::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return fail("cannot create a pipe");
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve(); });
  return false;
}

namespace {

// One second start (or any other local process of the user) writing to the socket: its message
// is read to the end of its stream, then answered.
struct Peer {
  int fd = -1;
  platform::Instant until;  // the end of its time, all reads together
  std::string message;
  PeerActivity activity;  // for choosing whom to close when full
  short revents = 0;

  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
};

bool idler(const Peer& a, const Peer& b) { return ovix::idler(a.activity, b.activity); }

// Reads what the peer has written so far. A message, whole or failed, once its stream has ended
// or it has grown too long; none while more may come.
std::optional<Result<Handover>> read_more(Peer& peer, std::uint64_t& count) {
  char buffer[4096];
  for (;;) {
    const auto n = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (n < 0) return Result<Handover>(fail("the hand-over message did not arrive whole"));
    if (n == 0) return decode_handover(peer.message);
    peer.activity.last = ++count;
    peer.message.append(buffer, static_cast<std::size_t>(n));
    if (peer.message.size() > kMaxMessage) return Result<Handover>(fail("the hand-over message did not arrive whole"));
  }
}

}  // namespace

// Peers are served side by side, each within its own time, and only so many at once: a local
// process that connects and stalls cannot keep a real second start waiting.
void SingleInstance::serve() {
  std::list<Peer> peers;
  std::uint64_t count = 0;
  std::vector<pollfd> fds;
  const auto refuse = [](const Peer& peer, const std::string& why) {
    log_warning(log_target::lib, ovix::format("second start refused: {}", why));
    (void)write_all(peer.fd, "bad\n");
  };
  // Reads what the peer has written; once its message is whole (or has failed), answers it and
  // lets it go. False when it is gone.
  const auto serve_peer = [&](std::list<Peer>::iterator it) {
    auto message = read_more(*it, count);
    if (!message) return true;
    if (!*message) {
      refuse(*it, message->error());
      peers.erase(it);
      return false;
    }
    // Taken only once its answer is on its way: a second start that sees the connection close
    // unanswered may write the same message again.
    const bool answered = write_all(it->fd, "ok\n");
    peers.erase(it);
    if (!answered) {
      log_warning(log_target::lib, "second start dropped: it left before its answer");
      return false;
    }
    if (handler_) handler_(std::move((*message)->args), std::move((*message)->cwd));
    return false;
  };
  // Closes the peer idle longest, to make room for a newcomer. Each one chosen is read first: one
  // whose bytes have come since it was last read is not idle after all, and the choice is made
  // again; so a message that has arrived is never closed unread.
  const auto make_room = [&] {
    for (std::size_t reads = 0; peers.size() >= kMaxPeers;) {
      const auto idlest = std::min_element(peers.begin(), peers.end(), idler);
      if (reads++ == kMaxPeers) {
        peers.erase(idlest);
        return;
      }
      const auto last = idlest->activity.last;
      if (serve_peer(idlest) && idlest->activity.last == last) peers.erase(idlest);
    }
  };
  for (;;) {
    const auto now = clock_->now();
    auto wait = std::chrono::milliseconds(-1);
    for (auto it = peers.begin(); it != peers.end();) {
      if (now >= it->until) {
        refuse(*it, "the hand-over message did not arrive whole");
        it = peers.erase(it);
        continue;
      }
      const auto left = wait_until(now, it->until);
      if (wait.count() < 0 || left < wait) wait = left;
      ++it;
    }
    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const auto& peer : peers) fds.push_back({peer.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN)) return;
    std::size_t at = 2;
    for (auto& peer : peers) peer.revents = fds[at++].revents;
    for (auto it = peers.begin(); it != peers.end();) {
      const auto next = std::next(it);
      if (it->revents != 0) serve_peer(it);
      it = next;
    }
    if ((fds[1].revents & POLLIN) == 0) continue;
    // Each newcomer is read as soon as it is taken: a message already there is answered before a
    // newcomer taken after it in the same batch looks for room.
    for (std::size_t taken = 0; taken < kMaxPeers; ++taken) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      if (!peer_is_us(fd)) {
        ::close(fd);
        continue;
      }
      make_room();
      Peer& peer = peers.emplace_back();
      peer.fd = fd;
      peer.until = clock_->now() + SingleInstance::kPeerBudget;
      peer.activity.last = ++count;
      serve_peer(std::prev(peers.end()));
    }
  }
}

void SingleInstance::stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(socket_path_.c_str());
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace ovix::platform::gtk
