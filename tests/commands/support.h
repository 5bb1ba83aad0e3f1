#pragma once
// Shared pieces of the command tests: an application on the sim platform, a reply collector that
// works from any thread, and a latch that holds a blocking job until the test opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/reachability.h"
#include "core/state.h"
#include "commands/dispatcher.h"
#include "platform/sim/sim_platform.h"
#include "support/latch.h"

namespace ovix::commands::testing {

using ovix::testing::hang_guard;
using ovix::testing::Latch;

// Replies in the order they arrive, from whatever thread.
class ReplyBox {
 public:
  platform::Responder responder(std::string command, std::string tag = {}) {
    return platform::Responder(std::move(command), [this, tag = std::move(tag)](platform::CommandReply reply) {
      // Notified under the lock: the waiter may destroy the box as soon as it sees the reply.
      std::lock_guard lock(mutex_);
      replies_.push_back({tag, std::move(reply)});
      changed_.notify_all();
    });
  }
  struct Tagged {
    std::string tag;
    platform::CommandReply reply;
  };
  // Waits until `n` replies came; returns them all.
  std::vector<Tagged> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, hang_guard, [&] { return replies_.size() >= n; });
    return replies_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Tagged> replies_;
};

// "json:<text>", "bytes:<n>" or "error:<text>": one line that a table row can hold.
inline std::string describe(const platform::CommandReply& reply) {
  switch (reply.kind) {
    case platform::CommandReply::Kind::JsonBody: return "json:" + reply.text;
    case platform::CommandReply::Kind::RawBody: return "bytes:" + std::to_string(reply.bytes.size());
    case platform::CommandReply::Kind::ErrorText: return "error:" + reply.text;
  }
  return "?";
}

// An application on the sim platform with its state registered, and a runtime of its own that is
// shut down (threads joined) at the end of each test.
class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() : app_(platform_, nullptr, "0.1.0") {
    app_.manage(core::new_app_state(core::default_desktop_prefs(), platform_.clock().now()));
    environment_.runtime = std::make_shared<core::TaskRuntime>();
    // These tests never reach the network: the service's host does not resolve, at once (the
    // system resolver could wait many seconds for a name server, or find a service on the host).
    environment_.probe.resolve = [](const std::string& host,
                                    std::uint16_t) -> Result<std::vector<core::SocketAddress>> {
      return fail("no name resolution in command tests: " + host);
    };
  }
  // What the commands started (the sign-in's loopback server and its timer) ends with the test,
  // as it ends with the program.
  ~CommandFixture() override {
    app_.shut_down();
    environment_.runtime->shutdown();
  }

  // Dispatches as the window `label`; returns the reply (waiting for a task's or the main loop's),
  // or none when the name was not handled.
  std::optional<platform::CommandReply> call(const std::string& command, platform::CommandPayload payload,
                                             const std::string& label = "main") {
    ReplyBox box;
    platform::CommandRequest request{command, std::move(payload), {label, label, "https://ovix.app"}};
    if (!invoke_handler(app_, std::move(request), box.responder(command), environment_)) return std::nullopt;
    // Replies that wait for the desktop (the opener's result) come through the main loop.
    (void)platform_.sim_loop().pump_until([&] { return box.count() >= 1; });
    auto replies = box.wait_for(1);
    if (replies.empty()) {
      ADD_FAILURE() << command << " gave no reply within the hang guard";
      return platform::CommandReply{platform::CommandReply::Kind::ErrorText, "<no reply>", {}};
    }
    return replies.front().reply;
  }

  platform::sim::SimPlatform platform_;
  core::App app_;
  DispatchEnvironment environment_;
};

}  // namespace ovix::commands::testing
