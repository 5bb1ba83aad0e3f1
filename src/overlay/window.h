#pragma once
// The capture overlay's window: built hidden at start, then shown over a monitor for an area
// selection or over its work area for the capture glow.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "core/app.h"
#include "platform/webview.h"
#include "platform/window.h"

namespace ovix::overlay {

// Builds the hidden overlay at start, logging "overlay window failed: {}" on failure.
void precreate_overlay(const core::App& app);

// The overlay window, built (hidden, excluded from capture, click-through) when it does not exist
// yet. Any thread: the building itself happens on the main thread.
Status ensure_overlay_window(const core::App& app);

// Moves and sizes a window in physical pixels on a monitor of `scale` (a usable one): position, size, then the
// position again (a window manager may have moved it while it took the new size). The size
// request goes out in the logical pixels the window shell takes.
void place_window(platform::WindowShell& windows, const std::string& label, std::int32_t x, std::int32_t y,
                  std::uint32_t width, std::uint32_t height, double scale);

// The overlay page's load reports: a failed load is remembered until the next load starts.
void on_overlay_page_load(const core::App& app, platform::PageLoadEvent event);

// What a capture answers when the overlay page could not be loaded.
inline constexpr const char* overlay_page_unavailable_text =
    "The screen selection couldn't be opened because its page didn't load. Try again in a moment.";

// Fails with `overlay_page_unavailable_text` when the overlay page's latest load failed, after
// asking for the page to be loaded again: a window without its page would cover the screen and
// never answer.
Status overlay_page_loaded(const core::App& app);

}  // namespace ovix::overlay
