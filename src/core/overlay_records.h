#pragma once
// Records of the capture overlay kept in the shared application state.
#include <optional>

#include "base/channel.h"
#include "core/records.h"
#include "platform/types.h"

namespace ovix::core {

// The full-size capture that waits for an area selection.
struct OverlaySession {
  platform::RgbaImage capture;
};

// What an area selection ends with: the chosen area, or none (cancelled).
using SelectionMessage = std::optional<AreaFraction>;
using SelectionChannel = Channel<SelectionMessage>;

}  // namespace ovix::core
