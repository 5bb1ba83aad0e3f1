#pragma once
// Saving the preferences the settings page edits: the only change of `DesktopPrefs` during a run.
#include "base/result.h"
#include "core/app.h"
#include "core/prefs.h"

namespace ovix::commands {

// Applies what the shell acts on (launch at login, the global shortcuts, the notch), writes the
// record to the preferences file and makes it the current one; replies the record as it now
// stands. A shortcut that cannot be registered is the one error: then nothing changed, the
// previous shortcuts are registered again and a launch-at-login change of this call is undone.
// A launch-at-login change that fails leaves the flag as the system has it.
Result<core::DesktopPrefs> set_desktop_prefs(const core::App& app, core::DesktopPrefs prefs);

}  // namespace ovix::commands
