#pragma once
// The tray icons built into the program, and PNG decoding into RGBA pixels.
#include <cstdint>
#include <span>

#include "base/result.h"
#include "platform/types.h"

namespace ovix::app {

// PNG bytes of the glyph for a light taskbar (near black) and for a dark one (white).
std::span<const std::uint8_t> light_taskbar_tray_png();
std::span<const std::uint8_t> dark_taskbar_tray_png();

// Decodes any PNG (palette, grey, 16-bit, with or without alpha) into 8-bit RGBA.
Result<platform::RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace ovix::app
