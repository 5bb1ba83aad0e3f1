/*
 * Chooses the overlay's visible region and backdrop from its use and whether the screen is
 * composited. It also applies that region on the main thread when the window is set up or
 * compositing changes.
 */
#include "overlay/look.h"

#include <vector>

#include "core/main_thread.h"
#include "core/windows.h"

namespace ovix::overlay {

OverlayLook overlay_look(OverlayUse use, bool composited) {
  // The default look has no region, so the whole window shows, and no backdrop.
  if (composited) return OverlayLook{};
  // An empty rectangle list shows none of the window.
  if (use == OverlayUse::Flash) return OverlayLook{std::vector<platform::WindowRect>{}, false};
  return OverlayLook{std::nullopt, true};
}

void cut_overlay_window(const core::App& app, OverlayUse use, bool compositing_changed) {
  core::on_main_thread(app, [app, use, compositing_changed] {
    auto& windows = app.platform().windows();
    const bool composited = windows.composited();
    // A composited window was built whole, so there is nothing to change.
    if (composited && !compositing_changed) return;
    (void)windows.request(core::kOverlayLabel,
                          platform::request::SetVisibleRegion{overlay_look(use, composited).region});
  });
}

platform::EventDecision on_overlay_window_event(const core::App& app, const platform::WindowEvent& event) {
  // The event may arrive when there is no state to read the selection flag from.
  if (event.kind == platform::WindowEventKind::CompositingChanged && app.has_state()) {
    cut_overlay_window(app, app.state().selection_active.load() ? OverlayUse::Selection : OverlayUse::Flash, true);
  }
  return platform::EventDecision::Proceed;
}

}  // namespace ovix::overlay
