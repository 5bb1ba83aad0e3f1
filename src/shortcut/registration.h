#pragma once
// The global shortcuts the preferences name: the notch, talk and capture keys.
#include "core/app.h"
#include "core/prefs.h"

namespace ovix::shortcut {

// Registers the notch, talk and capture accelerators of `prefs` (after dropping the ones held);
// on a failure none stays registered and the text names the taken accelerator.
Status register_shortcuts(const core::App& app, const core::DesktopPrefs& prefs);

}  // namespace ovix::shortcut
