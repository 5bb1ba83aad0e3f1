#pragma once
// The icons built into the program (the tray glyphs and the default window icon), and PNG
// decoding into RGBA pixels.
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"
#include "platform/types.h"

namespace ovix {
struct AppContext;
}

namespace ovix::app {

// PNG bytes of the glyph for a light taskbar (near black) and for a dark one (white).
std::span<const std::uint8_t> light_taskbar_tray_png();
std::span<const std::uint8_t> dark_taskbar_tray_png();

// Decodes any PNG (palette, grey, 16-bit, with or without alpha) into 8-bit RGBA.
Result<platform::RgbaImage> decode_png(std::span<const std::uint8_t> png);

// The context's default window icon in pixels; none when the context carries none or its image
// does not decode.
std::optional<platform::RgbaImage> default_window_icon(const AppContext* context);

}  // namespace ovix::app
