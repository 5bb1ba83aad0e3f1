#pragma once
// Which road a screenshot request takes, from its `mode` argument.
#include <optional>
#include <string>

namespace ovix::capture {

enum class CaptureRoad { FullScreen, Area };

// Only the exact text "area" (no trimming, no case folding) selects the area road; no `mode` and
// every other text capture the whole monitor.
CaptureRoad capture_road(const std::optional<std::string>& mode);

}  // namespace ovix::capture
