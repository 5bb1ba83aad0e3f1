#pragma once
// Whom a full local server closes to make room for a newcomer: the peer idle longest. Any local
// process may connect to such a server and stall, so the peers it holds are few, and a newcomer
// always gets a place; a peer that is still sending keeps its own.
#include <cstdint>

namespace ovix {

// When a peer came in and when it last sent something, on one running count of its server (so
// that both kinds of moment can be compared); `heard` is 0 while it has sent nothing.
struct PeerActivity {
  std::uint64_t arrived = 0;
  std::uint64_t heard = 0;
};

// Whether `a` has been idle longer than `b`: a silent peer (the oldest first) before one that has
// sent something (the one heard from longest ago first). A peer counts as heard only once its
// bytes are read, so a server reads what is waiting before it trusts this order.
inline bool idler(const PeerActivity& a, const PeerActivity& b) {
  const bool a_silent = a.heard == 0;
  if (a_silent != (b.heard == 0)) return a_silent;
  return a_silent ? a.arrived < b.arrived : a.heard < b.heard;
}

}  // namespace ovix
