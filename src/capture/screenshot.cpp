/*
 * Takes the screenshot as a chain of callbacks. It finds the monitor under the pointer, captures
 * it in a blocking job with the notch excluded, then either encodes it at once or shows a
 * selection overlay and waits for the user's area. A step that fails hands its text to reply and
 * goes no further. Captured pixels sit in shared_ptrs, so views into them stay valid while pool
 * jobs run.
 */
#include "capture/screenshot.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "capture/mode.h"
#include "core/capture_exclusion.h"
#include "core/windows.h"
#include "image/crop.h"
#include "image/encode.h"
#include "image/workspace_pool.h"
#include "overlay/flash.h"
#include "overlay/selection.h"

namespace ovix::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::RgbaImage;

constexpr const char* no_screen_text = "No screen to capture.";
constexpr const char* cancelled_text = "cancelled";

// A clock that tests move by hand wakes no one, so the selection wait reads it again at least
// this often; with the system clock it ends on the deadline itself.
constexpr auto clock_reread = std::chrono::milliseconds(50);

// Encodes `view` (pixels of `source`, which lives until the job has ended) on the blocking pool.
void encode_on_pool(core::TaskRuntime& runtime, std::shared_ptr<const RgbaImage> source, image::RgbaView view,
                    JpegReply then) {
  // The runtime wraps the job's Result<Bytes> in a second Result for a job that failed to run;
  // both failure levels reach then as one failure.
  runtime.spawn_blocking<Result<Bytes>>(
      [source, view]() -> Result<Bytes> {
        // Capturing source by value keeps the pixels alive for as long as view points into them.
        auto workspace = image::lease_capture_workspace();
        return image::downscale_and_encode_jpeg(view, *workspace);
      },
      [then = std::move(then)](Result<Result<Bytes>> outcome) {
        if (!outcome) return then(fail(outcome.error()));
        then(std::move(outcome).value());
      });
}

void full_screen_road(const core::App& app, core::TaskRuntime& runtime, const platform::Monitor& monitor,
                      RgbaImage image, JpegReply reply) {
  auto source = std::make_shared<const RgbaImage>(std::move(image));
  encode_on_pool(runtime, source, image::view_of(*source), [app, monitor, reply](Result<Bytes> jpeg) {
    if (!jpeg) return reply(fail(jpeg.error()));
    // The glow flashes only after a successful encode, so a failed screenshot shows none.
    overlay::flash_capture_glow(app, monitor);
    reply(std::move(jpeg).value());
  });
}

void area_road(const core::App& app, core::TaskRuntime& runtime, const platform::Monitor& monitor, RgbaImage image,
               JpegReply reply) {
  // The user's 600 s count from the moment the overlay appears, not from whenever a pool thread
  // takes up the wait.
  const platform::Instant deadline = app.platform().clock().now() + area_selection_timeout;
  // The overlay takes the captured image; it comes back only through take_overlay_session.
  auto selection = overlay::begin_overlay_selection(app, monitor, std::move(image));
  if (!selection) return reply(fail(selection.error()));
  const core::SelectionId id = selection->id;
  auto receiver = std::make_shared<core::SelectionChannel::Receiver>(std::move(selection->receiver));
  // The completion spawns the encode job on this same runtime through the pointer, so the runtime
  // must outlive the completion.
  core::TaskRuntime* on = &runtime;
  runtime.spawn_blocking<SelectionWait>(
      [app, receiver, deadline]() {
        return await_area_selection_task(std::move(*receiver), app.platform().clock(), deadline,
                                         [app] { return app.shutting_down(); });
      },
      [app, on, id, reply](Result<SelectionWait> waited) {
        if (!waited) return reply(fail(waited.error()));
        // A selection nobody waits for any more is left on the screen as it is: its page still
        // ends it (Escape cancels), and a newer selection takes the overlay over.
        auto session = overlay::take_overlay_session(app, id);
        if (waited->status != RecvStatus::Received || !waited->message) return reply(fail(cancelled_text));
        if (!session) return reply(fail(cancelled_text));
        auto source = std::make_shared<const RgbaImage>(std::move(session->capture));
        // The crop gives none for an area too small to crop, which becomes the "cancelled"
        // failure.
        auto cropped = capture_cancelled_error(image::crop_to_area_fraction(*source, *waited->message));
        if (!cropped) return reply(fail(cropped.error()));
        encode_on_pool(*on, source, *cropped, reply);
      });
}

}  // namespace

std::optional<CaptureTarget> monitor_under_cursor(const core::App& app) {
  auto& screen = app.platform().screen();
  std::optional<platform::Monitor> monitor;
  // With no known pointer position, or no monitor under it, the primary monitor is used.
  if (auto cursor = screen.cursor_position()) monitor = screen.monitor_from_point(*cursor);
  if (!monitor) monitor = screen.primary_monitor();
  if (!monitor) return std::nullopt;
  // The size halved as a signed number, and the sum wrapping as 32-bit integers do.
  const auto half = [](std::uint32_t extent) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(extent) / 2);
  };
  // For a monitor at x = -1920 that is 1920 wide, half is 960, and the unsigned sum wraps to -960
  // as int32.
  const platform::PhysicalPosition point{
      static_cast<std::int32_t>(static_cast<std::uint32_t>(monitor->position.x) + half(monitor->size.width)),
      static_cast<std::int32_t>(static_cast<std::uint32_t>(monitor->position.y) + half(monitor->size.height))};
  return CaptureTarget{std::move(*monitor), point};
}

Result<RgbaImage> capture_monitor_image(platform::Screen& screen, platform::PhysicalPosition point) {
  // The point is looked up again when the capture runs, so a monitor that has gone away by then
  // gives the primary monitor.
  auto monitor = screen.monitor_from_point(point);
  if (!monitor) monitor = screen.primary_monitor();
  if (!monitor) return fail(no_screen_text);
  auto image = screen.capture_monitor(*monitor);
  if (!image) return fail("Couldn't take a screenshot: " + image.error());
  return image;
}

void capture_excluding_notch(const core::App& app, core::TaskRuntime& runtime, platform::PhysicalPosition point,
                             ImageDone done) {
  const bool notch = app.platform().windows().exists(core::kNotchLabel);
  // The exclusion begins before the job is spawned and ends in its completion, so each begin is
  // paired with exactly one end.
  if (notch) core::begin_notch_capture_exclusion(app);
  runtime.spawn_blocking<Result<RgbaImage>>(
      [app, point]() { return capture_monitor_image(app.platform().screen(), point); },
      [app, notch, done = std::move(done)](Result<Result<RgbaImage>> outcome) {
        // Ended before the outcome is examined, so a failed capture also lifts the exclusion.
        if (notch) core::end_notch_capture_exclusion(app);
        if (!outcome) return done(fail(outcome.error()));
        done(std::move(outcome).value());
      });
}

SelectionWait await_area_selection_task(core::SelectionChannel::Receiver receiver, platform::Clock& clock,
                                        platform::Instant deadline, const std::function<bool()>& give_up) {
  for (;;) {
    const auto now = clock.now();
    if (now >= deadline) return {RecvStatus::TimedOut, std::nullopt};
    // Each wait is capped at 50 ms: with 120 ms left, it waits 50, 50, then 20 ms, rereading the
    // clock and checking give_up between waits.
    auto [status, message] = receiver.recv_for(std::min<platform::Duration>(deadline - now, clock_reread));
    if (status == RecvStatus::Received) return {status, std::move(message).value()};
    if (status == RecvStatus::Closed) return {status, std::nullopt};
    // A program that is leaving is reported as Closed, which the caller treats as a cancel.
    if (give_up()) return {RecvStatus::Closed, std::nullopt};
  }
}

Result<image::RgbaView> capture_cancelled_error(std::optional<image::RgbaView> image) {
  if (!image) return fail(cancelled_text);
  return *image;
}

void notch_capture_screenshot(const core::App& app, std::optional<std::string> mode, core::TaskRuntime& runtime,
                              JpegReply reply) {
  auto target = monitor_under_cursor(app);
  if (!target) return reply(fail(no_screen_text));
  const CaptureRoad road = capture_road(mode);
  core::TaskRuntime* on = &runtime;
  capture_excluding_notch(app, runtime, target->point,
                          [app, on, road, monitor = target->monitor, reply](Result<RgbaImage> image) {
                            if (!image) return reply(fail(image.error()));
                            if (road == CaptureRoad::Area) {
                              area_road(app, *on, monitor, std::move(image).value(), reply);
                            } else {
                              full_screen_road(app, *on, monitor, std::move(image).value(), reply);
                            }
                          });
}

}  // namespace ovix::capture
