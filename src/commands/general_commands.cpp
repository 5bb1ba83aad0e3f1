/*
 * Builds the two read-only replies: a shell description from the app version, OS word, host
 * architecture, service origin and the caller's window label, and a snapshot of the current
 * preferences.
 */
#include "commands/general_commands.h"

#include "core/state.h"
#include "config/url_rules.h"
#include "core/build_info.h"

namespace ovix::commands {

core::DesktopInfo get_desktop_info(const core::App& app, const std::string& window_label) {
  return core::DesktopInfo{
      app.version(), std::string(core::kOsWord), core::host_arch_word(), config::service_origin_text(), false,
      window_label};
}

core::DesktopPrefs get_desktop_prefs(const core::App& app) { return core::prefs_snapshot(core::app_state(app)); }

}  // namespace ovix::commands
