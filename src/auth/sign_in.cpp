#include "auth/sign_in.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/text.h"
#include "core/state.h"
#include "core/windows.h"

namespace ovix::auth {

namespace {

enum class Take { Taken, Unavailable, None, Expired, Mismatch };

}  // namespace

Status complete_sign_in_callback(const core::App& app, std::string_view code, std::string_view state) {
  const std::string_view trimmed = trim_white_space(code);
  if (trimmed.size() < 16 || trimmed.size() > 128) return fail("Invalid authorization code.");

  auto& platform = app.platform();
  const auto now = platform.clock().now();
  std::optional<core::PendingDesktopAuth> attempt;
  const auto outcome = app.state().pending_desktop_auth.update([&](std::optional<core::PendingDesktopAuth>& pending) {
    if (!pending) return Take::None;
    if (now - pending->started > kSignInLifetime) {
      pending.reset();
      return Take::Expired;
    }
    if (!constant_time_equals(pending->state, state)) return Take::Mismatch;
    attempt = std::move(pending);
    pending.reset();
    return Take::Taken;
  });
  switch (outcome.value_or(Take::Unavailable)) {
    case Take::Unavailable: return fail("Auth state unavailable.");
    case Take::None: return fail("No pending desktop sign-in found.");
    case Take::Expired: return fail("Desktop sign-in expired. Please start again.");
    case Take::Mismatch: return fail("State mismatch. Ignoring callback.");
    case Take::Taken: break;
  }

  core::show_main_window(app);
  const std::string payload = "{\"code\":" + json::quote(trimmed) + ",\"codeVerifier\":" +
                              json::quote(attempt->verifier) + ",\"state\":" + json::quote(state) + "}";
  (void)platform.events().emit_to_all("desktop:auth-callback", payload);
  return ok_status();
}

}  // namespace ovix::auth
