#pragma once
// The set-up step: runs once on the main thread when the event loop is ready.
#include "app/app.h"
#include "app/prefs.h"
#include "platform/platform.h"

namespace ovix::app {

inline constexpr const char* kPrefsStoreName = "desktop-prefs.json";
inline constexpr const char* kPrefsKey = "prefs";

// The stored preferences, or the defaults when the store, the key or the record is unusable.
DesktopPrefs load_desktop_prefs(platform::Platform& platform);

// Preferences, state, tray, main window, notch panel and overlay, shortcuts, incoming links. Only
// the tray and the main window can make it fail.
Status setup_app(const App& app);

}  // namespace ovix::app
