#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "notch/placement.h"

namespace ovix::notch::rules {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

Monitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
                bool primary = false) {
  Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {w, h};
  m.work_position = m.position;
  m.work_size = m.size;
  m.scale_factor = scale;
  m.primary = primary;
  return m;
}

Monitor with_work_area(Monitor m, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  m.work_position = {x, y};
  m.work_size = {w, h};
  return m;
}

// Each row: a monitor, and the logical size, physical width and physical corner the window gets.
struct FrameCase {
  const char* name;
  Monitor monitor;
  double w, h;
  std::int32_t pw, x, y;
  double scale;  // as recorded for the pointer thread
};

class NotchFrameOnMonitor : public ::testing::TestWithParam<FrameCase> {};

TEST_P(NotchFrameOnMonitor, SizesLogicallyAndPositionsPhysically) {
  const auto& c = GetParam();
  const PlacedNotch placed = place_on_monitor(c.monitor);
  EXPECT_EQ(placed.frame.size, (platform::LogicalSize{c.w, c.h}));
  EXPECT_EQ(placed.frame.physical_width, c.pw);
  EXPECT_EQ(placed.frame.position, (PhysicalPosition{c.x, c.y}));
  // The pointer thread gets the same corner and the monitor's own corner; the page only the size.
  EXPECT_EQ(placed.placement, (NotchPlacement{c.scale, c.x, c.y, c.monitor.position.x, c.monitor.position.y}));
  EXPECT_EQ(placed.geometry.window_width, c.w);
  EXPECT_EQ(placed.geometry.window_height, c.h);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, NotchFrameOnMonitor,
    ::testing::Values(
        FrameCase{"FullHd", monitor("a", 0, 0, 1920, 1080, 1.0), 720, 720, 720, 600, 0, 1.0},
        FrameCase{"SmallLaptopScaled", monitor("a", 0, 0, 1366, 768, 1.25), 720, 522, 900, 233, 0, 1.25},
        FrameCase{"NarrowerThanTheWindow", monitor("a", 0, 0, 640, 480, 1.0), 640, 408, 640, 0, 0, 1.0},
        FrameCase{"RightOfPrimaryBelowTopPanel",
                  with_work_area(monitor("b", 1920, 0, 2560, 1440, 1.5), 1920, 40, 2560, 1400), 720, 720, 1080, 2660,
                  40, 1.5},
        FrameCase{"LeftOfPrimaryAndLower", monitor("c", -1280, 100, 1280, 800, 1.0), 720, 680, 720, -1000, 100, 1.0},
        FrameCase{"UhdAtOneAndAHalf", monitor("a", 0, 0, 3840, 2160, 1.5), 720, 720, 1080, 1380, 0, 1.5},
        FrameCase{"RetinaLikeAtOneSeventyFive", monitor("a", 0, 0, 2880, 1800, 1.75), 720, 720, 1260, 810, 0, 1.75},
        // A panel along the top edge pushes the window down; one along a side changes nothing,
        // the window is still centred on the whole monitor.
        FrameCase{"TopPanel", with_work_area(monitor("a", 0, 0, 1920, 1080, 1.0), 0, 32, 1920, 1048), 720, 720, 720,
                  600, 32, 1.0},
        FrameCase{"SidePanel", with_work_area(monitor("a", 0, 0, 1920, 1080, 1.0), 48, 0, 1872, 1080), 720, 720, 720,
                  600, 0, 1.0},
        FrameCase{"BottomPanel", with_work_area(monitor("a", 0, 0, 1920, 1080, 1.0), 0, 0, 1920, 1040), 720, 720, 720,
                  600, 0, 1.0},
        // 1.5 x 611 = 916.5 rounds away from zero to 917 (to even it would be 916).
        FrameCase{"HalfPixelRoundsAwayFromZero", monitor("a", 0, 0, 917, 600, 1.5), 611, 340, 917, 0, 0, 1.5},
        // W - pw and mx + (W - pw) / 2 overflow 32 bits here; the corner saturates instead of wrapping.
        FrameCase{"HugeOffsetSaturates", monitor("a", 2000000000, 0, 4000000000u, 1000, 1.0), 720, 720, 720,
                  std::numeric_limits<std::int32_t>::max(), 0, 1.0},
        // A monitor that reports no usable scale is placed as an unscaled one.
        FrameCase{"ZeroScale", monitor("a", 0, 0, 1920, 1080, 0.0), 720, 720, 720, 600, 0, 1.0},
        FrameCase{"NaNScale", monitor("a", 0, 0, 1920, 1080, std::nan("")), 720, 720, 720, 600, 0, 1.0}),
    [](const auto& row) { return std::string(row.param.name); });

// Two side by side, the primary on the left, and one to the left of it and lower down.
class MonitorChoice : public ::testing::Test {
 protected:
  std::vector<Monitor> monitors{monitor("left", 0, 0, 1920, 1080, 1.0, true),
                                monitor("right", 1920, 0, 2560, 1440, 1.5),
                                monitor("far-left", -1280, 100, 1280, 800, 1.0)};
  std::optional<Monitor> primary = monitors[0];

  std::string choose(std::string_view display, std::optional<PhysicalPosition> cursor) const {
    auto chosen = choose_notch_monitor(display, cursor, monitors, primary);
    return chosen ? chosen->name : "none";
  }
};

TEST_F(MonitorChoice, PrimaryOnlyForTheExactTextElseTheMonitorUnderTheCursor) {
  const PhysicalPosition on_right{2500, 700};
  EXPECT_EQ(choose("primary", on_right), "left");
  EXPECT_EQ(choose("Primary", on_right), "right");
  EXPECT_EQ(choose("primary ", on_right), "right");
  EXPECT_EQ(choose("cursor", on_right), "right");
  EXPECT_EQ(choose("", on_right), "right");
}

TEST_F(MonitorChoice, EdgesBelongToTheMonitorThatStartsThere) {
  EXPECT_EQ(choose("cursor", PhysicalPosition{1919, 10}), "left");
  EXPECT_EQ(choose("cursor", PhysicalPosition{1920, 10}), "right");
  EXPECT_EQ(choose("cursor", PhysicalPosition{4479, 1439}), "right");
  EXPECT_EQ(choose("cursor", PhysicalPosition{-1, 100}), "far-left");
  EXPECT_EQ(choose("cursor", PhysicalPosition{-1280, 899}), "far-left");
  // Just outside the lower monitor's top and bottom edges: no monitor there, so the primary.
  EXPECT_EQ(choose("cursor", PhysicalPosition{-1, 99}), "left");
  EXPECT_EQ(choose("cursor", PhysicalPosition{-1, 900}), "left");
}

TEST_F(MonitorChoice, FallsBackToThePrimaryOrToNothing) {
  EXPECT_EQ(choose("cursor", std::nullopt), "left");
  EXPECT_EQ(choose("cursor", PhysicalPosition{100000, 0}), "left");
  primary.reset();
  EXPECT_EQ(choose("cursor", PhysicalPosition{2500, 700}), "right");
  EXPECT_EQ(choose("cursor", PhysicalPosition{100000, 0}), "none");
  EXPECT_EQ(choose("cursor", std::nullopt), "none");
  EXPECT_EQ(choose("primary", PhysicalPosition{2500, 700}), "none");
}

TEST(NotchGeometryChange, OnlyTheLogicalSizeDecides) {
  std::optional<NotchGeometry> stored;
  std::vector<NotchGeometry> sent;
  std::vector<NotchPlacement> placements;
  // What a placement does with the stored geometry: compare, store either way, send on change.
  auto place = [&](const Monitor& m) {
    const PlacedNotch placed = place_on_monitor(m);
    placements.push_back(placed.placement);
    if (geometry_changed(stored, placed.geometry)) sent.push_back(placed.geometry);
    stored = placed.geometry;
  };
  place(monitor("a", 0, 0, 1920, 1080, 1.0));
  place(monitor("b", 1920, 0, 1920, 1080, 1.0));  // same logical size elsewhere
  place(monitor("c", 0, 0, 3840, 2160, 2.0));     // same logical size at another scale
  place(monitor("d", 0, 0, 1366, 768, 1.25));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], notch_geometry_for({720, 720}));
  EXPECT_EQ(sent[1], notch_geometry_for({720, 522}));
  // Each placement still moved the window and replaced the record the pointer thread reads.
  ASSERT_EQ(placements.size(), 4u);
  EXPECT_EQ(placements[1].monitor_x, 1920);
  EXPECT_EQ(placements[2].scale, 2.0);

  // A NaN never compares equal, so it is always news.
  NotchGeometry odd = notch_geometry_for({std::nan(""), 720});
  EXPECT_TRUE(geometry_changed(odd, odd));
  NotchGeometry other_os = notch_geometry_for({720, 720});
  other_os.os = "Windows";
  EXPECT_TRUE(geometry_changed(notch_geometry_for({720, 720}), other_os));
}

TEST(NotchGeometryJson, SixKeysInOrderWithFloatsAsNumbers) {
  EXPECT_EQ(write_notch_geometry(notch_geometry_for({720, 408})),
            R"({"os":"windows","hasHardwareNotch":false,"notchWidth":0.0,"notchHeight":0.0,)"
            R"("windowWidth":720.0,"windowHeight":408.0})");
  NotchGeometry unusual;
  unusual.os = "a\"b";
  unusual.has_hardware_notch = true;
  unusual.notch_width = 12.5;
  unusual.notch_height = -0.25;
  unusual.window_width = std::nan("");
  unusual.window_height = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_notch_geometry(unusual),
            R"({"os":"a\"b","hasHardwareNotch":true,"notchWidth":12.5,"notchHeight":-0.25,)"
            R"("windowWidth":null,"windowHeight":null})");
}

}  // namespace
}  // namespace ovix::notch::rules
