#pragma once
// The notch panel's state as the rest of the program drives it: preferences, the toggle, the
// reset at every page load, and its background threads.
#include <string>

#include "core/app.h"
#include "core/prefs.h"

namespace ovix::notch {

// Applies the preferences to the notch window (nothing when it does not exist).
void apply_notch_prefs(const core::App& app, const core::DesktopPrefs& prefs);

// Starts the notch's pointer and watchdog threads.
void start_notch_threads(core::App app);

// Closes the panel when it is open, else opens it (once its page reported ready).
void toggle_notch_window(const core::App& app);

// The notch key's and talk key's press: makes the panel visible (placed first when it is closed)
// without focusing or opening it; nothing before its page reported ready.
void show_notch_window(const core::App& app);

// The capture key's press: opens the panel, then sends its page "notch:capture" (sent even when
// the page is not ready and the panel stayed shut).
void trigger_notch_capture(const core::App& app);

// Forgets the notch page's state, hides the panel and gives back Escape if the page had taken
// it; `failed` asks the watchdog for a reload instead of noting a load start.
void reset_notch_state(const core::App& app, const std::string& label, bool failed);

}  // namespace ovix::notch
