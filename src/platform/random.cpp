/*
 * Backs the system random source with the base library's fill_random, returning its status
 * unchanged.
 */
#include "platform/random.h"

#include "base/crypto.h"

namespace ovix::platform {

Status SystemRandom::fill(std::span<std::uint8_t> out) { return fill_random(out); }

}  // namespace ovix::platform
