/*
 * Turns the notch page's shortcut commands into global shortcut registrations, guarded by atomic
 * flags in the app state so that repeated calls register or unregister a shortcut only once.
 */
#include "shortcut/commands.h"

#include "core/state.h"
#include "shortcut/registration.h"
#include "shortcut/shortcut_set.h"

namespace ovix::shortcut {

using platform::ShortcutState;

void notch_capture_escape(const core::App& app, bool capture) {
  auto& state = app.state();
  if (capture) {
    // The flag is claimed before registering, so a second capture returns at once. On failure it
    // is cleared, so a later capture can retry.
    if (state.escape_registered.exchange(true)) return;
    auto registered =
        register_global_shortcut(app, kEscapeAccelerator, [app](ShortcutState s) { on_escape_shortcut(app, s); });
    if (!registered) state.escape_registered.store(false);
    return;
  }
  if (state.escape_registered.exchange(false)) (void)unregister_global_shortcut(app, kEscapeAccelerator);
}

Status notch_pause_shortcuts(const core::App& app, const std::string& caller, bool paused) {
  auto& state = app.state();
  const bool was_paused = state.shortcuts_paused.exchange(paused);
  (void)state.shortcuts_paused_by.replace(paused ? caller : std::string());
  if (paused) {
    unregister_shortcuts(app);
    return ok_status();
  }
  // A resume when nothing was paused leaves the registered set alone.
  if (!was_paused) return ok_status();
  return register_shortcuts(app, core::prefs_snapshot(app.state()));
}

}  // namespace ovix::shortcut
