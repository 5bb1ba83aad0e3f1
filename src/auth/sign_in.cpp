#include "auth/sign_in.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "auth/loopback_server.h"
#include "base/crypto.h"
#include "base/text.h"
#include "core/state.h"
#include "core/windows.h"

namespace ovix::auth {

namespace {

constexpr std::size_t kShortestCode = 16;
constexpr std::size_t kLongestCode = 128;

// Length in bytes, not characters: the service's codes are ASCII, and a limit in bytes bounds
// what reaches the page whatever the text is made of.
bool code_length_fits(std::string_view trimmed) {
  return trimmed.size() >= kShortestCode && trimmed.size() <= kLongestCode;
}

enum class Take { Taken, Unavailable, None, Expired, Mismatch };

struct Taking {
  Take outcome;
  std::optional<core::PendingDesktopAuth> attempt;  // set when taken
};

// The checks both roads make under the attempt's lock, in their order. `expected_state` is the
// browser's state on the callback road; the pasted code has none.
Taking take_attempt(core::AppState& shared, platform::Instant now, std::optional<std::string_view> expected_state) {
  std::optional<core::PendingDesktopAuth> attempt;
  const auto outcome = shared.pending_desktop_auth.update([&](std::optional<core::PendingDesktopAuth>& pending) {
    if (!pending) return Take::None;
    if (now - pending->started > kSignInLifetime) {
      pending.reset();
      return Take::Expired;
    }
    // Compared untrimmed and in constant time: a trailing space is another state.
    if (expected_state && !constant_time_equals(pending->state, *expected_state)) return Take::Mismatch;
    attempt = std::move(pending);
    pending.reset();
    return Take::Taken;
  });
  return {outcome.value_or(Take::Unavailable), std::move(attempt)};
}

core::DesktopAuthCallback callback_record(std::string_view trimmed_code, core::PendingDesktopAuth attempt) {
  return {std::string(trimmed_code), std::move(attempt.verifier), std::move(attempt.state)};
}

// Main comes forward, then every window hears of the sign-in, in that order. Off the main thread
// both go to the main loop as one task and nothing waits for it: the main thread may be waiting
// for this very thread (a loopback server being stopped).
void announce(platform::Platform& host, std::string payload) {
  auto show_and_emit = [&host, payload = std::move(payload)]() mutable {
    core::show_main_window(host);
    (void)host.events().emit_to_all("desktop:auth-callback", std::move(payload));
  };
  if (host.loop().is_main_thread()) {
    show_and_emit();
  } else {
    (void)host.loop().post(std::move(show_and_emit));  // a loop that has shut down drops it
  }
}

// Keeps `payload` back when the start reply of the attempt whose state is `state` is still on
// its way; false when it is out (or the list cannot be read), and the caller announces at once.
// The newest entry of the state is the attempt that was pending. Two starts never share a state
// drawn from the random source; should they, the event waits for every reply of that state, as
// the oldest entry is the one each reply lets go.
bool keep_back_until_reply(core::AppState& shared, std::string_view state, std::string& payload) {
  return shared.unreplied_sign_ins
      .update([&](std::vector<core::UnrepliedSignIn>& unreplied) {
        for (auto entry = unreplied.rbegin(); entry != unreplied.rend(); ++entry) {
          if (entry->state != state) continue;
          entry->held_callback = std::move(payload);
          return true;
        }
        return false;
      })
      .value_or(false);
}

// The callback road over the platform and the state alone, so that a loopback server, which the
// state owns, needs no application handle (that would keep the state alive from inside it).
Status complete_callback(platform::Platform& host, core::AppState& shared, std::string_view code,
                         std::string_view state) {
  const std::string_view trimmed = trim_white_space(code);
  if (!code_length_fits(trimmed)) return fail("Invalid authorization code.");
  auto taking = take_attempt(shared, host.clock().now(), state);
  switch (taking.outcome) {
    case Take::Unavailable: return fail("Auth state unavailable.");
    case Take::None: return fail("No pending desktop sign-in found.");
    case Take::Expired: return fail("Desktop sign-in expired. Please start again.");
    case Take::Mismatch: return fail("State mismatch. Ignoring callback.");
    case Take::Taken: break;
  }
  const core::DesktopAuthCallback record = callback_record(trimmed, std::move(*taking.attempt));
  std::string payload = core::write_desktop_auth_callback(record);
  if (!keep_back_until_reply(shared, record.state, payload)) announce(host, std::move(payload));
  return ok_status();
}

// The attempt's server and the earlier ones that no longer accept but still answer the
// connections they were reading. Destroying it stops them all.
class LoopbackServers final : public core::SignInServer {
 public:
  std::unique_ptr<LoopbackServer> current;
  std::vector<std::unique_ptr<LoopbackServer>> finishing;

  // Closes the current server's port; what it is reading is still answered.
  void retire_current() {
    std::erase_if(finishing, [](const auto& server) { return server->wait_stopped(std::chrono::milliseconds(0)); });
    if (!current) return;
    current->stop_accepting();
    finishing.push_back(std::move(current));
  }
};

// The servers are taken out of the state while they are worked on: their threads take the
// attempt's lock, and the state's own lock must not be held while waiting for them either.
std::unique_ptr<LoopbackServers> take_servers(core::AppState& shared) {
  auto held = shared.loopback_server.update_ignoring_poison(
      [](std::unique_ptr<core::SignInServer>& slot) { return std::exchange(slot, nullptr); });
  if (auto* servers = dynamic_cast<LoopbackServers*>(held.get())) {
    held.release();
    return std::unique_ptr<LoopbackServers>(servers);
  }
  return std::make_unique<LoopbackServers>();
}

void put_servers(core::AppState& shared, std::unique_ptr<LoopbackServers> servers) {
  std::unique_ptr<core::SignInServer> held = std::move(servers);
  shared.loopback_server.update_ignoring_poison(
      [&](std::unique_ptr<core::SignInServer>& slot) { std::swap(slot, held); });
  held.reset();  // what was there, let go outside the lock: nothing, it was taken out before
}

void stop_servers(core::AppState& shared) { take_servers(shared).reset(); }

}  // namespace

Status store_pending_sign_in(const core::App& app, core::PendingDesktopAuth attempt) {
  std::optional<core::PendingDesktopAuth> replaced;  // the earlier attempt, let go after the lock
  const bool stored = app.state().pending_desktop_auth.update(
      [&](std::optional<core::PendingDesktopAuth>& pending) { replaced = std::exchange(pending, std::move(attempt)); });
  if (!stored) return fail("Auth state unavailable.");
  return ok_status();
}

void clear_pending_sign_in(const core::App& app) {
  app.state().pending_desktop_auth.update([](std::optional<core::PendingDesktopAuth>& pending) { pending.reset(); });
}

std::optional<std::uint16_t> start_loopback_listener(const core::App& app, std::string state) {
  core::AppState& shared = app.state();
  platform::Platform& host = app.platform();
  auto servers = take_servers(shared);
  servers->retire_current();

  LoopbackHooks hooks;
  hooks.attempt_is_current = [&shared, own = state] {
    return shared.pending_desktop_auth
        .update(
            [&](const std::optional<core::PendingDesktopAuth>& pending) { return pending && pending->state == own; })
        .value_or(false);
  };
  hooks.complete = [&host, &shared](std::string_view code, std::string_view callback_state) {
    return complete_callback(host, shared, code, callback_state);
  };
  // Why no listener could be set up is not logged: the sign-in goes on through the link or a
  // pasted code, and nothing of the attempt may reach a log.
  auto started = LoopbackServer::start(std::move(state), host.clock(), std::move(hooks));
  std::optional<std::uint16_t> port;
  if (started) {
    port = (*started)->port();
    servers->current = std::move(started).value();
  }
  put_servers(shared, std::move(servers));
  if (!port) return std::nullopt;
  // Each server adds its stop; a step that finds no server has nothing to do. After shutdown the
  // step runs at once, so a server started that late does not outlive the platform.
  app.add_shutdown_step([&shared] { stop_servers(shared); });
  return port;
}

void stop_loopback_listener(const core::App& app) {
  auto servers = take_servers(app.state());
  servers->retire_current();
  put_servers(app.state(), std::move(servers));
}

void hold_announcement_until_reply(const core::App& app, std::string state) {
  // A poisoned list keeps nothing back: completions are then announced at once.
  app.state().unreplied_sign_ins.update([&](std::vector<core::UnrepliedSignIn>& unreplied) {
    unreplied.push_back({std::move(state), std::nullopt});
  });
}

void start_reply_sent(const core::App& app, std::string_view state) {
  std::optional<std::string> held;
  app.state().unreplied_sign_ins.update([&](std::vector<core::UnrepliedSignIn>& unreplied) {
    const auto entry = std::ranges::find(unreplied, state, &core::UnrepliedSignIn::state);
    if (entry == unreplied.end()) return;
    held = std::move(entry->held_callback);
    unreplied.erase(entry);
  });
  // No look at the shutdown: the opener answers from the main loop, which has stopped for good
  // before the program shuts down, so a reply never comes that late; what is still kept back
  // then goes with the process.
  if (!held) return;
  announce(app.platform(), std::move(*held));
}

Status complete_sign_in_callback(const core::App& app, std::string_view code, std::string_view state) {
  return complete_callback(app.platform(), app.state(), code, state);
}

Result<core::DesktopAuthCallback> take_manual_sign_in(const core::App& app, std::string_view code) {
  const std::string_view trimmed = trim_white_space(code);
  if (!code_length_fits(trimmed)) return fail("Enter the full sign-in code copied from your browser.");
  auto taking = take_attempt(app.state(), app.platform().clock().now(), std::nullopt);
  switch (taking.outcome) {
    case Take::Unavailable: return fail("Auth state unavailable.");
    case Take::None: return fail("Start sign-in from Ovix Desktop first, then paste the code.");
    case Take::Expired: return fail("This sign-in attempt expired. Click Sign in with Browser again.");
    case Take::Mismatch: break;  // no state on this road
    case Take::Taken: return callback_record(trimmed, std::move(*taking.attempt));
  }
  return fail("Auth state unavailable.");
}

}  // namespace ovix::auth
