#pragma once
// Records of the capture overlay kept in the shared application state.
#include <cstdint>
#include <optional>

#include "base/channel.h"
#include "core/records.h"
#include "platform/types.h"

namespace ovix::core {

// Names one area selection, from its start to its end; every selection gets a new one.
using SelectionId = std::uint64_t;

// The full-size capture that waits for an area selection, with the selection it belongs to: only
// the request that started that selection may take it.
struct OverlaySession {
  SelectionId selection = 0;
  platform::RgbaImage capture;
};

// What an area selection ends with: the chosen area, or none (cancelled).
using SelectionMessage = std::optional<AreaFraction>;
using SelectionChannel = Channel<SelectionMessage>;

// The sending end of the current selection's channel, with the selection it belongs to.
struct SelectionReply {
  SelectionId selection = 0;
  SelectionChannel::Sender sender;
};

}  // namespace ovix::core
