/*
 * Checks capture_road against a table of mode strings. Only the exact string "area" picks the area
 * road. Absence, a changed case, padding, an embedded NUL and near words all fall back to full
 * screen.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/mode.h"

namespace ovix::capture {
namespace {

TEST(CaptureRoad, OnlyTheExactWordAreaSelectsAnArea) {
  using namespace std::string_literals;
  const struct {
    std::optional<std::string> mode;
    CaptureRoad road;
  } cases[] = {
      {"area", CaptureRoad::Area},
      {std::nullopt, CaptureRoad::FullScreen},  // absent or JSON null
      {"", CaptureRoad::FullScreen},
      {"Area", CaptureRoad::FullScreen},
      {"AREA", CaptureRoad::FullScreen},
      {"area ", CaptureRoad::FullScreen},
      {" area", CaptureRoad::FullScreen},
      {"area\0"s, CaptureRoad::FullScreen},  // five bytes: a prefix match is not enough
      {"are", CaptureRoad::FullScreen},
      {"full", CaptureRoad::FullScreen},
  };
  for (const auto& c : cases) {
    // The trace names the failing row and quotes its string, so leading or trailing spaces show.
    SCOPED_TRACE(c.mode ? "\"" + *c.mode + "\"" : "none");
    EXPECT_EQ(capture_road(c.mode), c.road);
  }
}

}  // namespace
}  // namespace ovix::capture
