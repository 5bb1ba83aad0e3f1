#pragma once
// Argument and reply records of the page commands.
#include <optional>
#include <string>

namespace ovix::commands {

// The interactive rectangle of the notch page, in page pixels; all zero means none.
struct HitRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const HitRect&, const HitRect&) = default;
};

// An area chosen on the overlay, each number a fraction of the monitor.
struct AreaFraction {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const AreaFraction&, const AreaFraction&) = default;
};

}  // namespace ovix::commands
