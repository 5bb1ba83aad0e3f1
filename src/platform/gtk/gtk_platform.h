#pragma once
// The real platform: GTK 3 windows, WebKitGTK 4.1 webviews and X11 services. No GTK, WebKit or
// X11 type leaves this folder; the program sees only `platform::Platform`.
#include <memory>

#include "platform/platform.h"

namespace ovix::platform::gtk {

// Pins GDK to X11 and opens the display. Fails (with a plain text saying so) when there is no
// X display to talk to; `argc`/`argv` are the process's own (the program path first).
Result<std::unique_ptr<Platform>> try_make_platform(int argc, char** argv);

// As above; on failure prints the reason on standard error (how to run under Xvfb included) and
// returns null.
std::unique_ptr<Platform> make_platform(int argc, char** argv);

}  // namespace ovix::platform::gtk
