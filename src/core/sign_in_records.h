#pragma once
// The records of a desktop sign-in through the browser: the attempt the state keeps while the
// browser is away, what `start_desktop_auth` answers, and what a completed sign-in hands the page.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

namespace ovix::core {

// A desktop sign-in that was started and waits for the browser to come back.
struct PendingDesktopAuth {
  std::string verifier;
  std::string state;
  platform::Instant started;
};

// A started attempt whose reply has not reached the page yet. The page matches the event of a
// completed sign-in against the state of that reply, so a completion in the meantime keeps back
// what it would announce (the event's payload, which carries the code and the verifier) until
// the reply is out.
struct UnrepliedSignIn {
  std::string state;
  std::optional<std::string> held_callback;
};

// The reply of `start_desktop_auth`.
struct DesktopAuthStart {
  std::string authorize_url;
  std::string state;
  std::optional<std::uint16_t> loopback_port;  // none when no loopback listener could be set up
};

// The code the browser handed back, with the attempt's verifier and state: the event payload of a
// completed callback and the reply of a pasted code alike.
struct DesktopAuthCallback {
  std::string code;  // trimmed
  std::string code_verifier;
  std::string state;
  friend bool operator==(const DesktopAuthCallback&, const DesktopAuthCallback&) = default;
};

// The loopback server of the latest attempt, as the state owns it. Destroying it ends the server
// and waits for its thread, which takes the lock of `pending_desktop_auth`: so it is taken out of
// its own lock first, and destroyed with no lock held.
class SignInServer {
 public:
  virtual ~SignInServer() = default;
};

std::string desktop_auth_start_to_json(const DesktopAuthStart& start);
// Both completion roads write the record here, so the event and the reply cannot drift apart.
std::string write_desktop_auth_callback(const DesktopAuthCallback& callback);

}  // namespace ovix::core
