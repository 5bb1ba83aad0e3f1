// Area selection on the overlay: the window, the selection channel and the overlay page's
// commands, driven on the main thread of the sim as the screenshot request and the page drive them.
#include <gtest/gtest.h>

#include "image/sizes.h"
#include "overlay/selection.h"
#include "overlay/window.h"
#include "support/capture_scenario.h"

namespace ovix::overlay {
namespace {

using namespace std::chrono_literals;

using testing::CaptureScenario;
using testing::jpeg_size;
using testing::JpegSize;
using Strings = std::vector<std::string>;

// Builds a capture of width × height pixels, four bytes each, all set to 200. The width is widened
// to size_t before the multiply, so 2560 × 1440 × 4 = 14,745,600 is computed in size_t and not in
// 32 bits.
platform::RgbaImage flat_image(std::uint32_t width, std::uint32_t height) {
  return platform::RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 200)};
}

// The overlay tests below expect exactly this origin (1920, 0) and this size (2560 × 1440) back as
// the overlay window's position and size.
const platform::Monitor right_monitor = testing::monitor("right", 1920, 0, 2560, 1440, false);

// Fractions of the frozen image, wrapped under "area" as the finish command takes them; 0.1, 0.2,
// 0.5, 0.25 come back unchanged as the AreaFraction on the selection channel.
json::Json area_json(double x, double y, double width, double height) {
  return json::Json{{"area", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}

class Selection : public CaptureScenario {};

// Right after start, and before any selection, the overlay has had only two requests. It stays
// hidden, unfocusable and click-through until a selection shows it.
TEST_F(Selection, TheOverlayIsBuiltHiddenExcludedFromCaptureAndClickThrough) {
  start();
  auto& overlay = window("overlay");
  EXPECT_EQ(requests("overlay"), (Strings{"set_content_protected", "set_ignore_cursor_events"}));
  EXPECT_TRUE(overlay.content_protected);
  EXPECT_TRUE(overlay.ignore_cursor);
  EXPECT_FALSE(overlay.visible);
  EXPECT_FALSE(overlay.focusable);
  EXPECT_TRUE(overlay.settings.transparent);
  EXPECT_TRUE(overlay.settings.always_on_top);
  EXPECT_FALSE(overlay.settings.file_drop_handling);
  EXPECT_EQ(overlay.settings.background, (platform::Rgba{0, 0, 0, 0}));
}

TEST_F(Selection, ShowsTheOverlayOverTheWholeMonitorAfterStoringItsImage) {
  start();
  // Clearing the log leaves only the requests made by the selection itself.
  h.sim.sim_windows().clear_log();
  auto selection = begin_overlay_selection(h.app, right_monitor, flat_image(2560, 1440));
  ASSERT_TRUE(selection) << selection.error();

  // The position is set both before and after the size. Cursor events are turned back on before
  // the show, and focus comes only after the window is visible.
  EXPECT_EQ(requests("overlay"), (Strings{"set_position", "set_size", "set_position", "set_ignore_cursor_events",
                                          "set_focusable", "show", "set_focus"}));
  auto& overlay = window("overlay");
  EXPECT_EQ(overlay.position, (platform::PhysicalPosition{1920, 0}));
  EXPECT_EQ(overlay.size, (platform::PhysicalSize{2560, 1440}));
  EXPECT_TRUE(overlay.visible);
  EXPECT_TRUE(overlay.focused);
  EXPECT_FALSE(overlay.ignore_cursor);
  EXPECT_EQ(count_emitted("overlay:select"), 1u);
  EXPECT_TRUE(h.state().selection_active.load());

  // The page may fetch the frozen image as often as it likes: the same bytes each time.
  auto first = overlay_command("overlay_frozen_image");
  // Fetching does not use the image up: a second fetch returns identical bytes.
  auto second = overlay_command("overlay_frozen_image");
  ASSERT_EQ(first.kind, platform::CommandReply::Kind::RawBody) << first.text;
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(jpeg_size(first.bytes), (JpegSize{2560, 1440}));
}

// The size is requested in logical units, 3840 / 1.5 = 2560 and 2160 / 1.5 = 1440, and the
// window's own scale turns that back into the full 3840 × 2160 physical pixels.
TEST_F(Selection, OnAScaledMonitorTheOverlayAsksForALogicalSizeAndCoversEveryPixel) {
  start();
  auto hidpi = right_monitor;
  hidpi.size = {3840, 2160};
  hidpi.scale_factor = 1.5;
  // The window's scale must match the monitor's; with any other scale the logical 2560 × 1440
  // would map to a different physical size.
  window("overlay").scale = 1.5;  // the window sits on that monitor
  h.sim.sim_windows().clear_log();
  ASSERT_TRUE(begin_overlay_selection(h.app, hidpi, flat_image(3840, 2160)));

  std::vector<platform::LogicalSize> sizes;
  for (const auto& r : h.sim.sim_windows().requests()) {
    if (auto* size = std::get_if<platform::request::SetSize>(&r.request)) sizes.push_back(size->size);
  }
  EXPECT_EQ(sizes, (std::vector<platform::LogicalSize>{{2560, 1440}}));
  EXPECT_EQ(window("overlay").size, (platform::PhysicalSize{3840, 2160}));
}

// Each begin replaces the previous selection, so each fetch returns the latest capture. The
// expected size comes from display_copy_size and is not written out, so odd shapes such as 6000 ×
// 2 are checked against the same rule.
TEST_F(Selection, TheFrozenImageIsTheCaptureShrunkTo2560PixelsAtMost) {
  start();
  const image::ImageSize captures[] = {{3840, 2160}, {2561, 1440}, {6000, 2}};
  for (const auto size : captures) {
    ASSERT_TRUE(begin_overlay_selection(h.app, right_monitor, flat_image(size.width, size.height)));
    auto frozen = overlay_command("overlay_frozen_image");
    const auto expected = image::display_copy_size(size);
    EXPECT_EQ(jpeg_size(frozen.bytes), (JpegSize{static_cast<int>(expected.width), static_cast<int>(expected.height)}))
        << size.width << "x" << size.height;
  }
}

TEST_F(Selection, TheAreaFromThePageReachesTheWaitingRequestAndTheOverlayGoesBackToIdle) {
  start();
  auto selection = begin_overlay_selection(h.app, right_monitor, flat_image(800, 600));
  ASSERT_TRUE(selection);
  h.sim.sim_windows().clear_log();

  // The command replies with the text "null", and by then the area is already queued, so a
  // zero-wait receive finds it.
  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0.1, 0.2, 0.5, 0.25)).text, "null");
  auto [status, message] = selection->receiver.recv_for(0ms);
  ASSERT_EQ(status, RecvStatus::Received);
  EXPECT_EQ(*message, (core::SelectionMessage{core::AreaFraction{0.1, 0.2, 0.5, 0.25}}));

  // The reset undoes the show sequence: hide, then click-through, then unfocusable.
  EXPECT_EQ(requests("overlay"), (Strings{"hide", "set_ignore_cursor_events", "set_focusable"}));
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_TRUE(window("overlay").ignore_cursor);
  EXPECT_FALSE(window("overlay").focusable);
  EXPECT_FALSE(h.state().selection_active.load());
  // Once the selection has finished, the frozen image is no longer served.
  EXPECT_EQ(overlay_command("overlay_frozen_image").text, "Nothing to select.");
  // The capture waits for its own request to take it.
  auto session = take_overlay_session(h.app, selection->id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->capture.width, 800u);
  EXPECT_FALSE(take_overlay_session(h.app, selection->id));
}

// A cancel sends an empty SelectionMessage, which is what tells the waiting request that no area
// was chosen.
TEST_F(Selection, ACancelSendsNoAreaAndAFinishWithoutASelectionStillResetsTheOverlay) {
  start();
  auto selection = begin_overlay_selection(h.app, right_monitor, flat_image(800, 600));
  ASSERT_TRUE(selection);
  EXPECT_EQ(overlay_command("overlay_cancel").text, "null");
  auto [status, message] = selection->receiver.recv_for(0ms);
  ASSERT_EQ(status, RecvStatus::Received);
  EXPECT_EQ(*message, core::SelectionMessage{});

  // Nothing pending any more: nothing is sent, and the window is hidden and reset all the same.
  ASSERT_TRUE(h.sim.windows().request("overlay", platform::request::Show{}));
  h.sim.sim_windows().clear_log();
  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0, 0, 1, 1)).text, "null");
  EXPECT_EQ(requests("overlay"), (Strings{"hide", "set_ignore_cursor_events", "set_focusable"}));
}

// Starting a new selection closes the earlier receiver, so the first request sees Closed and not a
// hang. The frozen image and the stored capture are the second one's.
TEST_F(Selection, ASecondSelectionClosesTheFirstChannelAndKeepsOnlyItsOwnCapture) {
  start();
  auto first = begin_overlay_selection(h.app, right_monitor, flat_image(800, 600));
  auto second = begin_overlay_selection(h.app, right_monitor, flat_image(1000, 500));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->id, second->id);

  EXPECT_EQ(first->receiver.recv_for(0ms).first, RecvStatus::Closed);
  EXPECT_EQ(jpeg_size(overlay_command("overlay_frozen_image").bytes), (JpegSize{1000, 500}));
  // The superseded request finds no capture of its own and never gets the newer one.
  EXPECT_FALSE(take_overlay_session(h.app, first->id));

  EXPECT_EQ(overlay_command("overlay_finish_area", area_json(0, 0, 1, 1)).text, "null");
  EXPECT_EQ(second->receiver.recv_for(0ms).first, RecvStatus::Received);
  auto session = take_overlay_session(h.app, second->id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->capture.width, 1000u);
}

TEST_F(Selection, AnOverlayPageThatFailedToLoadIsLoadedAgainInsteadOfShown) {
  start();
  // A Finished event that comes after Failed does not make the page usable again.
  h.sim.sim_windows().page_load("overlay", platform::PageLoadEvent::Started);
  h.sim.sim_windows().page_load("overlay", platform::PageLoadEvent::Failed);
  h.sim.sim_windows().page_load("overlay", platform::PageLoadEvent::Finished);
  h.sim.sim_windows().clear_log();

  // The selection is refused with overlay_page_unavailable_text. The only request made is a
  // navigate back to the overlay's service URL, and the window is not shown.
  auto refused = begin_overlay_selection(h.app, right_monitor, flat_image(800, 600));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), overlay_page_unavailable_text);
  EXPECT_EQ(requests("overlay"), Strings{"navigate"});
  EXPECT_EQ(window("overlay").url, app::testing::service_url("/desktop/overlay"));
  EXPECT_FALSE(window("overlay").visible);
  EXPECT_FALSE(h.state().selection_active.load());
  EXPECT_EQ(overlay_command("overlay_frozen_image").text, "Nothing to select.");

  // The new load starts: the overlay is usable again.
  h.sim.sim_windows().page_load("overlay", platform::PageLoadEvent::Started);
  EXPECT_TRUE(begin_overlay_selection(h.app, right_monitor, flat_image(800, 600)));
  EXPECT_TRUE(window("overlay").visible);
}

// When creation fails at start, no overlay exists. The first selection then creates the window and
// shows it.
TEST_F(Selection, AnOverlayThatCouldNotBeBuiltAtStartIsBuiltWhenFirstNeeded) {
  h.sim.sim_windows().fail_create("overlay", "too many windows");
  start();
  EXPECT_EQ(h.sim.sim_windows().find("overlay"), nullptr);
  EXPECT_TRUE(begin_overlay_selection(h.app, right_monitor, flat_image(800, 600)));
  EXPECT_TRUE(window("overlay").visible);
}

// The second creation failure reaches the caller with the shell's own text, and no selection flag
// or session is left behind.
TEST_F(Selection, AnOverlayThatCannotBeBuiltFailsTheSelectionWithTheShellsText) {
  h.sim.sim_windows().fail_create("overlay", "too many windows");
  start();
  h.sim.sim_windows().fail_create("overlay", "still too many windows");
  auto selection = begin_overlay_selection(h.app, right_monitor, flat_image(800, 600));
  ASSERT_FALSE(selection);
  EXPECT_EQ(selection.error(), "still too many windows");
  EXPECT_FALSE(h.state().selection_active.load());
  EXPECT_FALSE(h.state().overlay_session.copy().value());
}

}  // namespace
}  // namespace ovix::overlay
