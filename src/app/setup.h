#pragma once
// The set-up step: runs once on the main thread when the event loop is ready.
#include "core/app.h"
#include "core/prefs.h"
#include "platform/platform.h"

namespace ovix::app {

// Preferences, state, tray, main window, notch panel and overlay, shortcuts, incoming links. Only
// the tray and the main window can make it fail.
Status setup_app(const core::App& app);

}  // namespace ovix::app
