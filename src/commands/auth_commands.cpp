#include "commands/auth_commands.h"

#include <string>
#include <utility>

#include "auth/authorize_url.h"
#include "auth/secrets.h"
#include "auth/sign_in.h"
#include "base/format.h"
#include "core/build_info.h"

namespace ovix::commands {

Result<core::DesktopAuthStart> start_desktop_auth(const core::App& app) {
  auto& host = app.platform();
  // A random source that fails ends the start here: no attempt goes ahead on weak secrets.
  auto secrets = auth::generate_sign_in_secrets(host.random());
  if (!secrets) return fail("Auth state unavailable.");
  if (auto stored = auth::store_pending_sign_in(app, {secrets->verifier, secrets->state, host.clock().now()});
      !stored) {
    return fail(stored.error());
  }
  // After the store: the server's first look must find its own attempt.
  const auto port = auth::start_loopback_listener(app, secrets->state);
  std::string url = auth::build_authorize_url(secrets->challenge, secrets->state, port, core::host_os_word());
  if (auto opened = host.opener().open_url(url); !opened) {
    return fail(ovix::format("Could not open your browser: {}", opened.error()));
  }
  return core::DesktopAuthStart{std::move(url), std::move(secrets->state), port};
}

void cancel_desktop_auth(const core::App& app) {
  auth::clear_pending_sign_in(app);
  auth::stop_loopback_listener(app);
}

Result<core::DesktopAuthCallback> complete_manual_desktop_auth(const core::App& app, std::string_view code) {
  return auth::take_manual_sign_in(app, code);
}

}  // namespace ovix::commands
