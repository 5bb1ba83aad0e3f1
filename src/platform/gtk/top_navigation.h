#pragma once
// The program's end of the web processes' navigation questions (web_process/): a Unix socket in
// the user's private runtime folder, served on the main thread. Each question names a page and
// the URL its top frame is about to request; the window's navigation handler answers it, before
// any request is sent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovix::platform::gtk {

class TopNavigationServer {
 public:
  // Answers whether the page `page_id` may load `url` in its top frame (main thread).
  using Decide = std::function<bool(std::uint64_t page_id, const std::string& url)>;

  explicit TopNavigationServer(Decide decide) : decide_(std::move(decide)) {}
  ~TopNavigationServer();
  TopNavigationServer(const TopNavigationServer&) = delete;
  TopNavigationServer& operator=(const TopNavigationServer&) = delete;

  // Starts listening on the main loop; the socket path to hand to the web processes.
  Result<std::filesystem::path> start(const std::string& name);
  void stop();

  // What one connection has sent so far of a question not yet whole.
  struct Pending {
    std::string line;
    bool over_long = false;  // its start is dropped; the rest is skipped up to its end
  };
  // More bytes of one connection: the answers to every question they complete, one line each.
  // A line longer than any question may be is refused alone, so that one page's over-long
  // address leaves the connection, which every window's pages use, open for the next question
  // (exposed for the socket sources; main thread).
  std::string answer(Pending& pending, std::string_view received);
  // The connections' sources, so that stopping ends them too (main thread).
  void keep(void* source);
  void forget(void* source);

 private:
  bool allows(const std::string& line);

  Decide decide_;
  std::filesystem::path path_;
  void* listener_ = nullptr;  // GSocket*
  unsigned source_ = 0;
  std::set<void*> connections_;  // GSource*, one reference each
};

// The directory of the web-process module that asks these questions, beside the executable.
std::filesystem::path web_process_module_dir();

}  // namespace ovix::platform::gtk
