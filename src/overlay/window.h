#pragma once
// The capture overlay's window: built hidden at start, shown over a monitor for an area selection.
#include "core/app.h"

namespace ovix::overlay {

// Builds the hidden overlay at start, logging "overlay window failed: {}" on failure.
void precreate_overlay(const core::App& app);
// The overlay window, built when it does not exist yet.
Status ensure_overlay_window(const core::App& app);

}  // namespace ovix::overlay
