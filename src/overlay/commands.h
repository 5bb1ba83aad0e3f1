#pragma once
// The overlay page's commands. Main thread.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "core/app.h"
#include "core/records.h"

namespace ovix::overlay {

// A copy of the frozen image (it stays for later calls), or "Nothing to select.".
Result<std::vector<std::uint8_t>> overlay_frozen_image(const core::App& app);
// The page's selection: `area`, or none for a cancel.
void overlay_finish_area(const core::App& app, const core::AreaFraction& area);
void overlay_cancel(const core::App& app);
// The page's glow has ended: hides the overlay unless an area selection has it.
void overlay_flash_done(const core::App& app);

}  // namespace ovix::overlay
