#pragma once
// What the application shell calls of the notch panel and the capture overlay: building their
// windows at set-up, applying the preferences, the global shortcuts, the toggle and the reset
// at every page load.
#include <string>

#include "app/app.h"
#include "app/prefs.h"
#include "base/result.h"

namespace ovix::notch {

inline constexpr const char* kNotchLabel = "notch";
inline constexpr const char* kOverlayLabel = "overlay";

// Builds the hidden, click-through notch window on the service's "/desktop/notch" page.
Status create_notch_window(const app::App& app);

// Applies the preferences to the notch window (nothing when it does not exist).
void apply_notch_prefs(const app::App& app, const app::DesktopPrefs& prefs);

// Starts the notch's pointer and watchdog threads.
void start_notch_threads(app::App app);

// Builds the hidden overlay at start, logging "overlay window failed: {}" on failure.
void precreate_overlay(const app::App& app);
// The overlay window, built when it does not exist yet.
Status ensure_overlay_window(const app::App& app);

// Registers the notch, talk and capture accelerators of `prefs` (after dropping the ones held);
// on a failure none stays registered and the text names the taken accelerator.
Status register_shortcuts(const app::App& app, const app::DesktopPrefs& prefs);

// Closes the panel when it is open, else opens it (once its page reported ready).
void toggle_notch_window(const app::App& app);

// Forgets the notch page's state and hides the panel; `failed` asks the watchdog for a reload
// instead of noting a load start.
void reset_notch_state(const app::App& app, const std::string& label, bool failed);

}  // namespace ovix::notch
