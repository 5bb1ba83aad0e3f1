#pragma once
// The commands the notch page calls. Each runs on the main thread; a command that finds no notch
// window does nothing and replies null.
#include <optional>
#include <string>

#include "base/result.h"
#include "core/app.h"
#include "core/notch_records.h"
#include "core/records.h"

namespace ovix::notch {

// Marks the panel open and focuses it (no placement, no event).
void notch_focus(const core::App& app);

// What the page reports of its panel; closing gives the focus back to where it was.
void notch_set_open(const core::App& app, bool open);

// The page loaded and can show itself: the panel is placed, told its geometry and shown.
void notch_page_ready(const core::App& app);

// The page broke: it is hidden and the watchdog loads it again.
void notch_page_failed(const core::App& app);

// The geometry last sent, if any.
std::optional<core::NotchGeometry> notch_get_geometry(const core::App& app);

// The page's interactive rectangle, kept within the window.
void notch_set_hit_rect(const core::App& app, const core::HitRect& rect);

// Shows one of the service's pages in the main window.
Status notch_open_in_app(const core::App& app, const std::string& path);

// The system's privacy settings for screen capture ("screen") or the microphone ("microphone"):
// this desktop has none, so it always fails with "There is no settings page for that here.".
Status notch_open_privacy_settings(const core::App& app, const std::string& kind);

}  // namespace ovix::notch
