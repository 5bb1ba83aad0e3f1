#pragma once
// The capture glow: after a full-monitor screenshot the overlay shows over the monitor's work
// area for a moment, click-through and without focus, and is hidden again 2.5 s later (or when
// its page says the glow is done). A newer flash takes the window over from an older one.
#include <chrono>
#include <cstdint>

#include "core/app.h"
#include "platform/types.h"

namespace ovix::overlay {

inline constexpr auto flash_dismiss_delay = std::chrono::milliseconds(2500);

// Shows the glow over `monitor`'s work area, unless the preference is off or an area selection
// is in progress. When the dismissal timer cannot be started the overlay is hidden at once (and
// the failure logged), so it never stays over the screen.
void flash_capture_glow(const core::App& app, const platform::Monitor& monitor);

// The dismissal of flash number `generation`: hides the overlay when no newer flash and no
// selection has taken it over.
void overlay_auto_dismiss(const core::App& app, std::uint64_t generation);

}  // namespace ovix::overlay
