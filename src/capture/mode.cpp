/*
 * Picks the area road only for a mode exactly equal to "area".
 */
#include "capture/mode.h"

namespace ovix::capture {

CaptureRoad capture_road(const std::optional<std::string>& mode) {
  return mode && *mode == "area" ? CaptureRoad::Area : CaptureRoad::FullScreen;
}

}  // namespace ovix::capture
