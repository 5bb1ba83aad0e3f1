/*
 * Builds `AppState` with the given preferences and a notch reload record counting from `now`,
 * hands it out as a `unique_ptr`, and gives readers a copy of the preferences.
 */
#include "core/state.h"

#include <memory>

namespace ovix::core {

AppState::AppState(DesktopPrefs prefs, platform::Instant now)
    : desktop_prefs(std::move(prefs)), notch_reload(NotchReloadState{now, std::nullopt, 0, false}) {}

std::unique_ptr<AppState> new_app_state(DesktopPrefs prefs, platform::Instant now) {
  return std::make_unique<AppState>(std::move(prefs), now);
}

// When `copy()` yields none, the defaults are returned.
DesktopPrefs prefs_snapshot(const AppState& state) {
  return state.desktop_prefs.copy().value_or(default_desktop_prefs());
}

}  // namespace ovix::core
