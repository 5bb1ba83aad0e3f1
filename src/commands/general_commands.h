#pragma once
// The two commands that only read: the preferences and a description of the desktop shell.
#include <string>

#include "app/app.h"
#include "app/prefs.h"
#include "commands/records.h"

namespace ovix::commands {

// The operating system and processor words of this build ("linux", "x86_64").
std::string desktop_os();
std::string desktop_arch();

DesktopInfo get_desktop_info(const app::App& app, const std::string& window_label);
app::DesktopPrefs get_desktop_prefs(const app::App& app);

}  // namespace ovix::commands
