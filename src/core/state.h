#pragma once
// The one record of mutable state that every thread of the program shares. Flags and counters are
// atomics; every other member has a lock of its own, held only to copy, take or replace it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/prefs.h"
#include "core/sign_in_records.h"
#include "base/guarded.h"
#include "core/records.h"
#include "core/notch_records.h"
#include "core/overlay_records.h"
#include "core/timer_thread.h"
#include "platform/screen.h"
#include "platform/types.h"

namespace ovix::core {

struct AppState {
  // Capture overlay.
  Guarded<std::optional<std::vector<std::uint8_t>>> frozen_image;
  Guarded<std::optional<OverlaySession>> overlay_session;
  Guarded<std::uint64_t> flash_generation;
  Guarded<std::optional<SelectionReply>> selection_reply;
  std::atomic<bool> selection_active{false};
  // The id of the latest selection started.
  std::atomic<SelectionId> last_selection{0};
  // Whether the overlay page's latest load failed: it is loaded again before the overlay is shown.
  std::atomic<bool> overlay_page_failed{false};
  // Runs the capture glow's dismissals; made by the first flash and stopped at exit.
  Guarded<std::shared_ptr<TimerThread>> flash_timer;

  // Screen capture: captures running now that keep the notch window out of the picture.
  std::atomic<std::uint32_t> notch_capture_exclusions{0};

  // Desktop sign-in.
  Guarded<std::optional<PendingDesktopAuth>> pending_desktop_auth;
  // The started attempts whose reply is still on its way, oldest first.
  Guarded<std::vector<UnrepliedSignIn>> unreplied_sign_ins;
  // Declared after the attempt: destroyed first, its thread joined while the attempt still exists.
  Guarded<std::unique_ptr<SignInServer>> loopback_server;

  // Preferences: the live copy; readers take `prefs_snapshot`.
  Guarded<DesktopPrefs> desktop_prefs;

  // Notch panel.
  Guarded<NotchReloadState> notch_reload;
  Guarded<HitRect> hit_rect;
  Guarded<std::optional<NotchPlacement>> notch_placement;
  Guarded<std::optional<NotchGeometry>> last_notch_geometry;
  Guarded<std::optional<platform::NativeWindow>> remembered_foreground_window;
  std::atomic<bool> notch_open{false};
  std::atomic<bool> notch_pointer_inside{false};
  std::atomic<bool> notch_interactive{false};
  std::atomic<bool> notch_hidden_fullscreen{false};
  std::atomic<bool> notch_shown_in_fullscreen{false};
  std::atomic<bool> notch_ready{false};
  // Ends the notch pointer thread's wait for the pointer to move, for a change that its next
  // pass has to see at once; none while the thread cannot wait that way.
  Guarded<std::shared_ptr<platform::PointerWaker>> notch_pointer_waker;

  // Global shortcuts.
  Guarded<std::vector<std::string>> registered_shortcuts;
  Guarded<std::optional<platform::Instant>> notch_key_pressed_at;
  Guarded<std::optional<platform::Instant>> voice_key_pressed_at;
  std::atomic<bool> shortcuts_paused{false};
  // The window whose page paused last: when that page goes, the pause goes with it.
  Guarded<std::string> shortcuts_paused_by;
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

}  // namespace ovix::core
