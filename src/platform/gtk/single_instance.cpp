#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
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
  if (path.native().size() >= sizeof addr.sun_path) return fail(ovix::format("socket path too long: {}", path.string()));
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

// Reads until end of stream or the limit, waiting at most `timeout_ms` for each piece.
std::optional<std::string> read_all(int fd, int timeout_ms) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return std::nullopt;
  }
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
    // Another instance runs: hand it our arguments. It may still be opening its socket.
    const std::string text = encode_handover(Handover{args, cwd});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string last_error = "no answer";
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return fail(ovix::format("cannot create a socket: {}", std::strerror(errno)));
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) == 0) {
        if (!peer_is_us(fd)) {
          ::close(fd);
          return fail("the running instance's socket belongs to another user");
        }
        const bool sent = write_all(fd, text) && ::shutdown(fd, SHUT_WR) == 0;
        auto answer = sent ? read_all(fd, 5000) : std::nullopt;
        ::close(fd);
        if (answer && answer->rfind("ok", 0) == 0) return true;
        return fail("the running instance did not take the arguments");
      }
      last_error = std::strerror(errno);
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail(ovix::format("another instance runs but cannot be reached: {}", last_error));
  }

  // We are the instance. A socket file left behind by a crashed one is stale: the lock says so.
  ::unlink(socket_path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail(ovix::format("cannot create a socket: {}", std::strerror(errno)));
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un));
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd_, 8) != 0) {
    return fail(ovix::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return fail("cannot create a pipe");
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve(); });
  return false;
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!peer_is_us(fd)) {
      ::close(fd);
      continue;
    }
    auto text = read_all(fd, 5000);
    auto message = text ? decode_handover(*text) : Result<Handover>(fail("the hand-over message did not arrive whole"));
    if (!message) log_warning(log_target::lib, ovix::format("second start refused: {}", message.error()));
    (void)write_all(fd, message ? "ok\n" : "bad\n");
    ::close(fd);
    if (message && handler_) handler_(std::move(message->args), std::move(message->cwd));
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
