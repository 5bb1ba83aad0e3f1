/*
 * Handles the overlay page's commands by reading the frozen image from the state, or forwarding to
 * the selection and window code.
 */
#include "overlay/commands.h"

#include "core/windows.h"
#include "overlay/selection.h"

namespace ovix::overlay {

Result<std::vector<std::uint8_t>> overlay_frozen_image(const core::App& app) {
  auto image = app.state().frozen_image.copy();
  // Covers both an unavailable copy and a copy holding no image.
  if (!image || !*image) return fail("Nothing to select.");
  // Moves out of the local copy; the state keeps its own image.
  return std::move(**image);
}

void overlay_finish_area(const core::App& app, const core::AreaFraction& area) { finish_overlay_selection(app, area); }

void overlay_cancel(const core::App& app) { finish_overlay_selection(app, std::nullopt); }

void overlay_flash_done(const core::App& app) {
  // An area selection in progress keeps the overlay shown.
  if (app.state().selection_active.load()) return;
  auto& windows = app.platform().windows();
  if (windows.exists(core::kOverlayLabel)) (void)windows.request(core::kOverlayLabel, platform::request::Hide{});
}

}  // namespace ovix::overlay
