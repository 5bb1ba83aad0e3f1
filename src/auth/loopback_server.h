#pragma once
// The one-shot HTTP server on 127.0.0.1 that the browser comes back to after a desktop sign-in.
// It serves one attempt: it answers anything but that attempt's callback with a fixed
// "400 Bad Request" and goes on listening, hands the first callback with its state to the
// program, answers it with a small page and ends. It also ends when its life is over, when its
// attempt is no longer the pending one, on a listener error, and when it is stopped.
//
// Any local process can connect, so connections are served side by side on the server's one
// thread, each with its own time, and only so many are held at once: idle or slow peers never
// keep the browser's callback waiting. When the server ends by itself, or is told to stop
// accepting, it closes its port first and still answers the connections it is reading.
//
// It knows nothing of the application: what it needs comes in as hooks. Nothing it does is
// logged, so no code, state or request line can reach a log.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "core/sign_in_records.h"
#include "platform/clock.h"

namespace ovix::auth {

// How long a server waits for its callback.
inline constexpr std::chrono::seconds kLoopbackLifetime{180};
// How often an idle server looks at its life and its attempt.
inline constexpr std::chrono::milliseconds kLoopbackPollInterval{120};
// The time one connection may take, all reads together (and the reply and the tail read after).
inline constexpr std::chrono::seconds kLoopbackConnectionBudget{3};
// The most connections held at once; a new one beyond them closes the one that has been idle
// longest (since its last bytes, or since it came when it has sent none), never one whose bytes
// are waiting.
inline constexpr std::size_t kLoopbackMaxConnections = 64;
// The longest request line served, its line feed included; a longer one gets the 400.
inline constexpr std::size_t kLoopbackMaxRequestLine = 8192;

struct LoopbackHooks {
  // Whether the attempt this server serves is still the pending one. Asked while the
  // server accepts; a false answer closes its port. Runs on the server thread.
  std::function<bool()> attempt_is_current;
  // Completes the sign-in with a callback that carries this server's own state. Success gets the
  // signed-in page, a failure the expired page; either way the server then closes its port and
  // ends once the connections in hand are answered (a later callback among them is asked about
  // too, and gets the expired page when it fails). Runs on the server thread.
  std::function<Status(std::string_view code, std::string_view state)> complete;
};

class LoopbackServer final : public core::SignInServer {
 public:
  // Binds 127.0.0.1 with a port the system picks and starts the server thread for the attempt
  // whose state is `state`. Its life of kLoopbackLifetime runs from now on `clock`, which must
  // outlive the server. Fails when no listener can be set up or no thread started; the failure
  // text names the step and the system's reason, never the state.
  static Result<std::unique_ptr<LoopbackServer>> start(std::string state, platform::Clock& clock, LoopbackHooks hooks);

  // Stops the server and waits for its thread. Destroyed from inside one of its own hooks, it
  // lets the thread finish the connection in hand on the system clock and end by itself,
  // reading neither the owner's clock nor calling its hooks again.
  ~LoopbackServer() override;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Ends the server at once, also in the middle of a connection, and waits for its thread: when
  // this returns, no hook is running or will run, and the port is closed. Safe from any thread
  // and more than once. Called from inside a hook it cannot wait for the thread it runs on; the
  // server then ends by itself once the connection in hand is answered, and closes the others
  // unanswered. A caller must not hold anything the hooks wait for.
  void stop();

  // Closes the port at once and lets the server end by itself once it has answered the
  // connections it was reading, each within its own time; does not wait for that. The hooks may
  // still run until then, so the owner keeps the server until it has ended or is stopped.
  // From inside a hook it only asks, and the port closes when the hook returns.
  void stop_accepting();

  // Waits up to `limit` for the server to have ended by itself (or been stopped); true when it
  // has, its port then closed.
  bool wait_stopped(std::chrono::milliseconds limit) const;

 private:
  struct Core;
  LoopbackServer(std::shared_ptr<Core> core, std::thread thread, std::uint16_t port);

  // Shared with the server thread, so a server destroyed from inside its own hook stays whole
  // until that thread is done with it.
  std::shared_ptr<Core> core_;
  std::thread thread_;
  std::mutex join_mutex_;
  std::uint16_t port_;
};

}  // namespace ovix::auth
