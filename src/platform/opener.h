#pragma once
// Hands URLs and files to the system's own handlers. Never through a shell.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovix::platform {

// The end of one hand-over: success once the handler has taken the target, else the reason.
using OpenDone = std::function<void(Status)>;

// An opener still running this long after its start has taken the target: some stay until the
// program they started ends.
inline constexpr std::chrono::seconds kOpenerGrace{3};

// Every call is made on the main thread and returns at once; `done` is called exactly once, on
// the main thread, when the result is known (possibly before the call returns).
class Opener {
 public:
  virtual ~Opener() = default;
  virtual void open_url(const std::string& url, OpenDone done) = 0;
  virtual void open_path(const std::filesystem::path& path, OpenDone done) = 0;
  // Shows the file manager on the containing folder with the item selected where it can.
  virtual void reveal_path(const std::filesystem::path& path, OpenDone done) = 0;
};

// How one run of an opener program ended, as the hand-over's result: `wait_status` is what the
// system reported for the process (as from waitpid), or none when it was still running after the
// grace time. Exit status 0 and still running are success; any other ending is the failure, with
// a short reason ("xdg-open exited with status 3").
Status opener_outcome(std::string_view program, std::optional<int> wait_status);

}  // namespace ovix::platform
