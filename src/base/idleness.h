#pragma once
// Whom a full local server closes to make room for a newcomer: the peer idle longest. Any local
// process may connect to such a server and stall, so the peers it holds are few, and a newcomer
// always gets a place; a peer that is still sending keeps its own.
#include <cstdint>

namespace ovix {

// When a peer was last active, on one running count of its server: the moment it came in, then
// each time its bytes were read. A newcomer that has not written yet is as fresh as its arrival,
// so the connection that has just come in (the browser, a real second start) is the last to go,
// not the first.
struct PeerActivity {
  std::uint64_t last = 0;
};

// Whether `a` has been idle longer than `b`. A peer counts as active only once its bytes are
// read, so a server reads what is waiting before it trusts this order.
inline bool idler(const PeerActivity& a, const PeerActivity& b) { return a.last < b.last; }

}  // namespace ovix
