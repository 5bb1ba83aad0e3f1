#include "commands/prefs_commands.h"

#include "base/format.h"
#include "base/log.h"
#include "core/state.h"
#include "notch/panel.h"
#include "shortcut/registration.h"
#include "shortcut/shortcut_set.h"

namespace ovix::commands {

namespace {

shortcut::NotchShortcuts shortcut_set(const core::DesktopPrefs& prefs) {
  return shortcut::shortcuts_from_prefs(
      {prefs.notch_enabled, prefs.notch_shortcut, prefs.notch_voice_shortcut, prefs.notch_capture_shortcut});
}

Status toggle_autostart(platform::Autostart& autostart, bool on) {
  auto toggled = on ? autostart.enable() : autostart.disable();
  if (!toggled) log_warning(log_target::commands, ovix::format("autostart toggle failed: {}", toggled.error()));
  return toggled;
}

// After a failed toggle the record says what the system has; when even that cannot be read, the
// entry is taken to be as it was.
bool autostart_state_after_failure(platform::Autostart& autostart, bool before) {
  auto enabled = autostart.is_enabled();
  return enabled ? *enabled : before;
}

void save_to_store(platform::StoreFacility& stores, const core::DesktopPrefs& prefs) {
  auto store = stores.open(core::kPrefsStoreName);
  if (!store) {
    log_warning(log_target::commands, ovix::format("desktop prefs not saved: {}", store.error()));
    return;
  }
  (*store)->set(core::kPrefsKey, core::desktop_prefs_to_value(prefs));
  if (auto saved = (*store)->save(); !saved) {
    log_warning(log_target::commands, ovix::format("desktop prefs not saved: {}", saved.error()));
  }
}

}  // namespace

Result<core::DesktopPrefs> set_desktop_prefs(const core::App& app, core::DesktopPrefs prefs) {
  auto& platform = app.platform();
  auto& state = app.state();
  const core::DesktopPrefs current = core::prefs_snapshot(state);

  // Launch at login, only when the flag changes.
  bool autostart_changed = false;
  if (prefs.launch_at_login != current.launch_at_login) {
    if (toggle_autostart(platform.autostart(), prefs.launch_at_login)) {
      autostart_changed = true;
    } else {
      prefs.launch_at_login = autostart_state_after_failure(platform.autostart(), current.launch_at_login);
    }
  }

  // Shortcuts, only when the set they make changes. The preferences lock is not held here.
  if (shortcut_set(prefs) != shortcut_set(current)) {
    if (auto registered = shortcut::register_shortcuts(app, prefs); !registered) {
      (void)shortcut::register_shortcuts(app, current);
      // The system entry and the flag the user still has must not disagree.
      if (autostart_changed) (void)toggle_autostart(platform.autostart(), current.launch_at_login);
      return fail(registered.error());
    }
  }

  // The file first, then the live record; a failed save costs the next start, not this run.
  save_to_store(platform.stores(), prefs);
  (void)state.desktop_prefs.replace(core::clone_desktop_prefs(prefs));

  notch::apply_notch_prefs(app, prefs);
  return prefs;
}

}  // namespace ovix::commands
