#pragma once
// The two commands that only read: the preferences and a description of the desktop shell.
#include <string>

#include "core/app.h"
#include "core/prefs.h"
#include "core/records.h"

namespace ovix::commands {

core::DesktopInfo get_desktop_info(const core::App& app, const std::string& window_label);
core::DesktopPrefs get_desktop_prefs(const core::App& app);

}  // namespace ovix::commands
