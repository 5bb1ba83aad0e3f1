#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

// A parsed host, kept in its serialized form (the host serializer's output: IPv4 dotted,
// IPv6 compressed inside brackets, domains in ASCII, opaque hosts percent-encoded).
struct Host {
  HostKind kind = HostKind::Empty;
  std::string serialized;

  friend bool operator==(const Host&, const Host&) = default;
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// The URL Standard's host parser. `is_opaque` is true for URLs of non-special schemes.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// "domain to ASCII" with beStrict false: UTS #46 ToASCII through ICU (nontransitional,
// CheckBidi and CheckJoiners on, STD3 rules off, hyphen and length errors ignored), then the
// forbidden-domain-code-point check. The web engine processes hosts with the same library.
// `domain` is well-formed UTF-8.
std::optional<std::string> domain_to_ascii(std::string_view domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);  // without the brackets

}  // namespace ovix::url
