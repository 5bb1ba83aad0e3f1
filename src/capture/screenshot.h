#pragma once
// The notch page's screenshot: the monitor under the pointer, captured with the notch window left
// out of the picture, either whole or cut to an area the user drags out on the overlay, shrunk to
// at most 2000 px and replied as JPEG bytes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/app.h"
#include "core/overlay_records.h"
#include "core/task_runtime.h"
#include "image/image.h"
#include "platform/screen.h"

namespace ovix::capture {

// The monitor to capture and the point the capture finds it again by (its centre).
struct CaptureTarget {
  platform::Monitor monitor;
  platform::PhysicalPosition point;
};

// The monitor under the pointer, else the primary monitor, else none.
std::optional<CaptureTarget> monitor_under_cursor(const core::App& app);

// The pixels of the monitor that holds `point` (else of the primary monitor), with alpha 255.
// Blocking. Fails with "No screen to capture." or "Couldn't take a screenshot: {}".
Result<platform::RgbaImage> capture_monitor_image(platform::Screen& screen, platform::PhysicalPosition point);

using ImageDone = std::function<void(Result<platform::RgbaImage>)>;

// Captures the monitor at `point` as a blocking job of `runtime` while the notch window, when
// there is one, is excluded from screen capture; `done` runs on a worker with the image or the
// failure text. The exclusion is counted per capture: it is set back to the preference only when
// the last capture running has ended, whatever its outcome.
void capture_excluding_notch(const core::App& app, core::TaskRuntime& runtime, platform::PhysicalPosition point,
                             ImageDone done);

inline constexpr std::chrono::seconds area_selection_timeout{600};

struct SelectionWait {
  RecvStatus status = RecvStatus::Closed;
  core::SelectionMessage message;  // set only when received
};

// Waits for the selection's message until `clock` reads `deadline`, the channel closes, or
// `give_up` says the program is leaving (reported as closed). Blocking; releases the receiving end
// when it returns.
SelectionWait await_area_selection_task(core::SelectionChannel::Receiver receiver, platform::Clock& clock,
                                        platform::Instant deadline, const std::function<bool()>& give_up);

// The cropped image, or the failure "cancelled" when the area was too small to crop.
Result<image::RgbaView> capture_cancelled_error(std::optional<image::RgbaView> image);

using JpegReply = std::function<void(Result<std::vector<std::uint8_t>>)>;

// The command's body, run as a task of `runtime`: `mode` "area" (exactly) lets the user select an
// area on the overlay first; anything else captures the whole monitor and flashes the capture glow.
// `reply` gets the JPEG bytes or one failure text, exactly once.
void notch_capture_screenshot(const core::App& app, std::optional<std::string> mode, core::TaskRuntime& runtime,
                              JpegReply reply);

}  // namespace ovix::capture
