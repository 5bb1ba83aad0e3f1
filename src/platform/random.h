/*
 * Declares the source of random bytes the platform hands out, and the production source drawing on
 * the system's cryptographic generator.
 */
#pragma once
#include <cstdint>
#include <span>

#include "base/result.h"

namespace ovix::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Status fill(std::span<std::uint8_t> out) = 0;
};

// The system's cryptographic random source.
class SystemRandom final : public RandomSource {
 public:
  Status fill(std::span<std::uint8_t> out) override;
};

}  // namespace ovix::platform
