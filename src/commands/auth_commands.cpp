#include "commands/auth_commands.h"

#include <string>
#include <utility>

#include "auth/authorize_url.h"
#include "auth/secrets.h"
#include "auth/sign_in.h"
#include "base/format.h"
#include "core/build_info.h"

namespace ovix::commands {

void start_desktop_auth(const core::App& app, std::function<void(Result<core::DesktopAuthStart>)> done) {
  auto& host = app.platform();
  // A random source that fails ends the start here: no attempt goes ahead on weak secrets.
  auto secrets = auth::generate_sign_in_secrets(host.random());
  if (!secrets) return done(fail("Auth state unavailable."));
  if (auto stored = auth::store_pending_sign_in(app, {secrets->verifier, secrets->state, host.clock().now()});
      !stored) {
    return done(fail(stored.error()));
  }
  // A browser that is signed in already, or that the opener runs in the foreground, can come
  // back before the opener has answered: its event waits for this reply, which carries the state
  // the page matches it against. Before the server starts, as the server may complete at once.
  auth::hold_announcement_until_reply(app, secrets->state);
  // After the store: the server's first look must find its own attempt.
  const auto port = auth::start_loopback_listener(app, secrets->state);
  std::string url = auth::build_authorize_url(secrets->challenge, secrets->state, port, core::kOsWord);
  core::DesktopAuthStart started{url, std::move(secrets->state), port};
  host.opener().open_url(url, [app, done = std::move(done), started = std::move(started)](Status opened) mutable {
    const std::string state = started.state;
    if (opened) {
      done(std::move(started));
    } else {
      done(fail(ovix::format("Could not open your browser: {}", opened.error())));
    }
    // The reply is in the page's channel by now. A failed opener's reply lets the event go too:
    // the attempt stayed pending, and a browser opened some other way may have completed it.
    auth::start_reply_sent(app, state);
  });
}

void cancel_desktop_auth(const core::App& app) {
  auth::clear_pending_sign_in(app);
  auth::stop_loopback_listener(app);
}

Result<core::DesktopAuthCallback> complete_manual_desktop_auth(const core::App& app, std::string_view code) {
  return auth::take_manual_sign_in(app, code);
}

}  // namespace ovix::commands
