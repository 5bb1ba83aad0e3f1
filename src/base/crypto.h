#pragma once
// Random bytes from the system, SHA-256 and base64 forms.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovix {

Status fill_random(std::span<std::uint8_t> out);
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);
Result<std::uint64_t> random_u64();

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256(std::string_view data);

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> data);
// Standard alphabet; the length must be a multiple of four with "=" padding only at the end.
// Fails on any other character, so text that is not base64 is never half decoded.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// URL-safe alphabet ("-" and "_"), no padding.
std::string base64url_encode(std::span<const std::uint8_t> data);

std::string hex_encode(std::span<const std::uint8_t> data);

// Compares two texts in time that depends only on their lengths.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace ovix
