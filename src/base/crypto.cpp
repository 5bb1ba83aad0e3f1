/*
 * Thin wrappers over OpenSSL for random bytes and SHA-256, plus hand-written base64, base64url and
 * hex codecs. Both base64 encoders go through `base64_with` and differ only in alphabet and
 * padding, while `base64_decode` accepts the standard alphabet only. A failing random source comes
 * back as a failed Status or Result, not an exception.
 */
#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace ovix {
namespace {

std::string base64_with(std::span<const std::uint8_t> data, const char* alphabet, bool pad) {
  std::string out;
  // Reserves room for the padded length: each started group of three bytes gives four characters,
  // so 5 bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = data.size() - i;
  // A tail of one byte gives two characters plus "==" when padding; a tail of two bytes gives
  // three characters plus "=".
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

}  // namespace

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // RAND_bytes takes an int count, so large requests are filled in pieces of at most INT_MAX
    // bytes, and any failing piece fails the whole call.
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      return fail("the system's random source is unavailable");
    }
    done += chunk;
  }
  return ok_status();
}

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (auto st = fill_random(out); !st) return fail(st.error());
  return out;
}

Result<std::uint64_t> random_u64() {
  std::array<std::uint8_t, 8> raw{};
  if (auto st = fill_random(raw); !st) return fail(st.error());
  std::uint64_t n = 0;
  // Bytes are combined first to last as the number's high to low bytes.
  for (auto b : raw) n = (n << 8) | b;
  return n;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  return base64_with(data, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("the base64 text's length is not a multiple of four");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  // With the length a multiple of four and at most two padding characters, the characters left
  // after the last full group number zero, two or three, never one.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return fail("the text is not base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Three leftover characters carry 18 bits, which are two bytes plus two filler bits, so the
  // bytes sit at shifts 10 and 2. Two leftover characters carry 12 bits, which is one byte at
  // shift 4.
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  } else if (count == 2) {
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  }
  return out;
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  return base64_with(data, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string hex_encode(std::span<const std::uint8_t> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    // Writes the high nibble first in lowercase, so byte 0xAB becomes "ab".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Differing lengths return at once; only equal-length texts are compared without an early exit.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ovix
