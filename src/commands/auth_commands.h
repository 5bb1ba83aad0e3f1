#pragma once
// The page's side of the desktop sign-in: start it in the browser, cancel it, or finish it with a
// code the user pasted.
#include <functional>
#include <string_view>

#include "base/result.h"
#include "core/app.h"
#include "core/sign_in_records.h"

namespace ovix::commands {

// Makes a fresh attempt in place of any earlier one, starts its loopback server and opens the
// service's sign-in page in the browser. When the browser cannot be opened the attempt stays
// pending and its server keeps listening: the user may open the page some other way. `done` hears
// the reply once the browser's opener has answered (main thread, never waited for there) and
// hands it to the page before it returns: a completion of this attempt that came earlier is
// announced right after that, so the page has its reply, and the state in it, first.
void start_desktop_auth(const core::App& app, std::function<void(Result<core::DesktopAuthStart>)> done);

// Forgets the pending attempt and stops its loopback server.
void cancel_desktop_auth(const core::App& app);

Result<core::DesktopAuthCallback> complete_manual_desktop_auth(const core::App& app, std::string_view code);

}  // namespace ovix::commands
