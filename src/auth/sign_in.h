#pragma once
// Completing a desktop sign-in that the browser hands back (through an "ovix://auth/callback" link
// or the loopback server).
#include <chrono>
#include <string_view>

#include "core/app.h"
#include "base/result.h"

namespace ovix::auth {

// How long a started sign-in may wait for the browser.
inline constexpr auto kSignInLifetime = std::chrono::seconds(180);

// Checks the code and the state against the pending attempt and, when they fit, takes the
// attempt out, brings the main window forward and sends every window "desktop:auth-callback".
// Fails with one of the user-facing texts; on failure nothing is shown or sent.
Status complete_sign_in_callback(const core::App& app, std::string_view code, std::string_view state);

}  // namespace ovix::auth
