#pragma once
// One running instance per user: a lock file decides who runs, and a Unix socket beside it in the
// user's runtime folder carries a second start's arguments to the running instance.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/clock.h"

namespace ovix::platform::gtk {

class SingleInstance {
 public:
  // The most peers the socket serves at once; a new one beyond them closes the one that has been
  // idle longest (since its last bytes, or since it came when it has written none), never one
  // whose bytes are waiting.
  static constexpr std::size_t kMaxPeers = 64;
  // The time one peer may take to write its whole message, counted from the moment it is taken.
  static constexpr std::chrono::seconds kPeerBudget{5};
  // The time a second start has, from its first try, to hand its arguments over.
  static constexpr std::chrono::seconds kHandOverBudget{5};

  // Called on the listener thread with a second start's arguments and working folder.
  using Handler = std::function<void(std::vector<std::string> args, std::filesystem::path cwd)>;

  SingleInstance();
  // Both ends count their budgets on `clock`, which must outlive this.
  explicit SingleInstance(platform::Clock& clock) : clock_(&clock) {}
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the running instance (false), or hands `args` and `cwd` to the one that runs (true).
  // A connection the running instance closes without an answer carried nothing it took, so the
  // hand-over is tried again on a new one until its budget is spent; an answer that refuses it
  // ends it at once.
  Result<bool> start(const std::string& identifier, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, Handler handler);
  void stop();

  // The folder that holds the lock and the socket: $XDG_RUNTIME_DIR, or a private folder in /tmp.
  static Result<std::filesystem::path> runtime_folder();

 private:
  void serve();

  platform::Clock* clock_;

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace ovix::platform::gtk
