#pragma once
// The pending desktop sign-in and the ways it ends: the browser comes back (through an
// "ovix://auth/callback" link or the loopback server), the user pastes the code, the attempt is
// cancelled or replaced, or it grows too old.
//
// Nothing here writes a log line: the code, the verifier and the state must never reach one.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app.h"
#include "core/sign_in_records.h"

namespace ovix::auth {

// How long a started sign-in may wait for the browser; exactly this old still completes.
inline constexpr auto kSignInLifetime = std::chrono::seconds(180);

// Puts `attempt` in place of any earlier one. Fails with "Auth state unavailable." (and changes
// nothing) when the attempt's lock is poisoned.
Status store_pending_sign_in(const core::App& app, core::PendingDesktopAuth attempt);

// Forgets the pending attempt, if any; does nothing when the lock is poisoned.
void clear_pending_sign_in(const core::App& app);

// Starts the loopback server for the attempt whose state is `state`, which must already be stored,
// after closing the previous attempt's port (that server still answers what it is reading). The port it listens on, or none when no listener
// could be set up (the sign-in then goes on without one). The server is stopped at the latest when
// the program shuts down.
std::optional<std::uint16_t> start_loopback_listener(const core::App& app, std::string state);

// Closes the running loopback server's port, if any. A connection it is reading is still read
// and answered within its own time (a callback then gets the expired page, as its attempt is
// gone); the server ends by itself after that, or at shutdown. Main thread only; the caller holds
// no lock of the shared state.
void stop_loopback_listener(const core::App& app);

// From now until `start_reply_sent` with the same state, a completion of the attempt whose state
// is `state` keeps back its window requests and its event: the page matches the event against
// the state its start reply carries, so it must have that reply first. Called once the attempt
// is stored and before anything can complete it.
void hold_announcement_until_reply(const core::App& app, std::string state);

// The start reply of the attempt whose state is `state` has been handed to the page: what a
// completion of that attempt kept back is announced now. Main thread only.
void start_reply_sent(const core::App& app, std::string_view state);

// Checks the code and the state against the pending attempt and, when they fit, takes the
// attempt out, brings the main window forward and sends every window "desktop:auth-callback";
// while the attempt's start reply is still on its way, those two wait for it (see above), and
// the completion itself does not. Fails with one of the user-facing texts; on failure nothing
// is shown, sent or kept. From any thread: off the main thread the window requests and the event
// go to the main loop together, in order, and nothing waits for it.
Status complete_sign_in_callback(const core::App& app, std::string_view code, std::string_view state);

// The pasted-code road: checks the code and the attempt's age (there is no state to check) and
// takes the attempt out. Nothing is shown or sent; the record is the caller's reply.
Result<core::DesktopAuthCallback> take_manual_sign_in(const core::App& app, std::string_view code);

}  // namespace ovix::auth
