#pragma once
// The one record of mutable state that every thread of the program shares. Flags and counters are
// atomics; every other member has a lock of its own, held only to copy, take or replace it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prefs.h"
#include "auth/pending.h"
#include "base/guarded.h"
#include "commands/records.h"
#include "notch/types.h"
#include "overlay/types.h"
#include "platform/types.h"

namespace ovix::app {

struct AppState {
  // Capture overlay.
  Guarded<std::optional<std::vector<std::uint8_t>>> frozen_image;
  Guarded<std::optional<overlay::OverlaySession>> overlay_session;
  Guarded<std::uint64_t> flash_generation;
  Guarded<std::optional<overlay::SelectionChannel::Sender>> selection_reply;
  std::atomic<bool> selection_active{false};

  // Desktop sign-in.
  Guarded<std::optional<auth::PendingDesktopAuth>> pending_desktop_auth;

  // Preferences: the live copy; readers take `prefs_snapshot`.
  Guarded<DesktopPrefs> desktop_prefs;

  // Notch panel.
  Guarded<notch::NotchReloadState> notch_reload;
  Guarded<commands::HitRect> hit_rect;
  Guarded<std::optional<notch::NotchPlacement>> notch_placement;
  Guarded<std::optional<notch::NotchGeometry>> last_notch_geometry;
  Guarded<std::optional<platform::NativeWindow>> remembered_foreground_window;
  std::atomic<bool> notch_open{false};
  std::atomic<bool> notch_pointer_inside{false};
  std::atomic<bool> notch_interactive{false};
  std::atomic<bool> notch_hidden_fullscreen{false};
  std::atomic<bool> notch_shown_in_fullscreen{false};
  std::atomic<bool> notch_ready{false};

  // Global shortcuts.
  Guarded<std::vector<std::string>> registered_shortcuts;
  Guarded<std::optional<platform::Instant>> notch_key_pressed_at;
  Guarded<std::optional<platform::Instant>> voice_key_pressed_at;
  std::atomic<bool> shortcuts_paused{false};
  std::atomic<bool> escape_registered{false};

  // Application.
  std::atomic<std::uint32_t> window_counter{1};
  std::atomic<std::uint32_t> badge_count{0};
  std::atomic<bool> quitting{false};

  AppState(DesktopPrefs prefs, platform::Instant now);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

// The state with its initial values; `now` is the monotonic instant the notch page's first load
// counts from.
std::unique_ptr<AppState> new_app_state(DesktopPrefs prefs, platform::Instant now);

// A copy of the live preferences; the defaults when their lock is poisoned.
DesktopPrefs prefs_snapshot(const AppState& state);

}  // namespace ovix::app
