#pragma once
// How the overlay shows on its screen. Its window and page are see-through where the page draws
// nothing: a compositing manager lets the desktop below show there, but without one those pixels
// are drawn black, so the overlay is cut or given something to show instead.
#include "core/app.h"
#include "platform/window.h"

namespace ovix::overlay {

// What the overlay is shown for.
enum class OverlayUse { Selection, Flash };

struct OverlayLook {
  platform::VisibleRegion region;  // none: the whole window shows
  // The capture being selected from, drawn under the page: until the page has drawn its own copy
  // of it, the monitor shows as it was, not see-through.
  bool backdrop = false;
  friend bool operator==(const OverlayLook&, const OverlayLook&) = default;
};

// With a compositing manager the overlay shows whole, as it is built, and its page draws all of
// it. Without one, a flash shows nothing at all (its glow would leave the middle of the monitor
// black, and a frame cut for the glow would be black wherever the glow is faint); a selection shows
// whole over the capture drawn beneath its page.
OverlayLook overlay_look(OverlayUse use, bool composited);

// Asks the overlay window for the region of `use` (overlay_look), on the main thread and in order
// with the requests made before it. On a composited screen nothing is asked unless
// `compositing_changed`: the window is built whole, and stays so until a compositor goes.
void cut_overlay_window(const core::App& app, OverlayUse use, bool compositing_changed = false);

// The overlay window's listener: a compositing manager that starts or stops changes the region of
// the overlay's current use (the selection while one is in progress, else the flash).
platform::EventDecision on_overlay_window_event(const core::App& app, const platform::WindowEvent& event);

}  // namespace ovix::overlay
