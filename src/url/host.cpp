#include "url/host.h"

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "url/percent_encoding.h"
#include "url/unicode.h"

namespace ovix::url {
namespace {

bool is_forbidden_host_code_point(char c) {
  static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return kForbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// --- IPv4 -------------------------------------------------------------------------------------

// Values past 2^32 only ever lead to failure, so larger numbers saturate here.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = is_ascii_digit(c) ? static_cast<unsigned>(c - '0')
                                : static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = std::min(value * radix + digit, kIpv4Saturated);
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// --- IPv6 -------------------------------------------------------------------------------------

class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view input) : input_(input) {}

  std::optional<Ipv6Address> parse() {
    if (at() == ':') {
      if (!remaining_starts_with(':')) return std::nullopt;
      pointer_ += 2;
      compress_ = ++piece_index_;
    }
    while (!at_end()) {
      if (piece_index_ == 8) return std::nullopt;
      if (at() == ':') {
        if (compress_) return std::nullopt;
        ++pointer_;
        compress_ = ++piece_index_;
        continue;
      }
      unsigned value = 0;
      std::size_t length = 0;
      while (length < 4 && !at_end() && is_ascii_hex_digit(at())) {
        value = value * 0x10 + hex_digit(at());
        ++pointer_;
        ++length;
      }
      if (!at_end() && at() == '.') {
        if (length == 0) return std::nullopt;
        pointer_ -= length;
        return parse_ipv4_tail() ? finish() : std::nullopt;
      }
      if (!at_end() && at() == ':') {
        ++pointer_;
        if (at_end()) return std::nullopt;
      } else if (!at_end()) {
        return std::nullopt;
      }
      address_[piece_index_++] = static_cast<std::uint16_t>(value);
    }
    return finish();
  }

 private:
  bool at_end() const { return pointer_ >= input_.size(); }
  char at() const { return at_end() ? '\0' : input_[pointer_]; }
  bool remaining_starts_with(char c) const {
    return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == c;
  }
  static unsigned hex_digit(char c) {
    return is_ascii_digit(c) ? static_cast<unsigned>(c - '0')
                             : static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
  }

  // An embedded IPv4 address fills the last two pieces.
  bool parse_ipv4_tail() {
    if (piece_index_ > 6) return false;
    int numbers_seen = 0;
    while (!at_end()) {
      std::optional<unsigned> piece;
      if (numbers_seen > 0) {
        if (at() != '.' || numbers_seen >= 4) return false;
        ++pointer_;
      }
      if (at_end() || !is_ascii_digit(at())) return false;
      while (!at_end() && is_ascii_digit(at())) {
        const auto number = static_cast<unsigned>(at() - '0');
        if (!piece) {
          piece = number;
        } else if (*piece == 0) {
          return false;
        } else {
          piece = *piece * 10 + number;
        }
        if (*piece > 255) return false;
        ++pointer_;
      }
      address_[piece_index_] = static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + *piece);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) ++piece_index_;
    }
    return numbers_seen == 4;
  }

  std::optional<Ipv6Address> finish() {
    if (compress_) {
      std::size_t swaps = piece_index_ - *compress_;
      piece_index_ = 7;
      while (piece_index_ != 0 && swaps > 0) {
        std::swap(address_[piece_index_], address_[*compress_ + swaps - 1]);
        --piece_index_;
        --swaps;
      }
    } else if (piece_index_ != 8) {
      return std::nullopt;
    }
    return address_;
  }

  std::string_view input_;
  std::size_t pointer_ = 0;
  std::size_t piece_index_ = 0;
  std::optional<std::size_t> compress_;
  Ipv6Address address_{};
};

// --- Domains ----------------------------------------------------------------------------------

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// Whether UTS #46 could do more than lowercase: a non-ASCII code point, or a Punycode "xn--"
// label to decode and check. With STD3 rules off and the hyphen and empty-label errors
// ignored, any other ASCII domain comes out of it lowercased and otherwise as written.
bool needs_uts46(std::string_view domain) {
  if (has_non_ascii(domain)) return true;
  for (std::string_view label : split(domain, '.')) {
    if (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--") return true;
  }
  return false;
}

// The errors that domain to ASCII leaves out: it runs UTS #46 with CheckHyphens and
// VerifyDnsLength off, so hyphen positions, empty labels and DNS lengths do not matter.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// One processor for the whole program: a UTS #46 instance is immutable once opened, and ICU
// allows concurrent use. Null when ICU could not open it (no data), which fails every domain
// that needs it rather than letting one through unchecked.
const UIDNA* uts46() {
  struct Closer {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
  };
  static const std::unique_ptr<UIDNA, Closer> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional, so "ß", final sigma and the joiners stay as written; STD3 rules off
    // (beStrict is false), and the forbidden-domain-code-point check below takes their place.
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status)) {
      uidna_close(idna);
      idna = nullptr;
    }
    return std::unique_ptr<UIDNA, Closer>(idna);
  }();
  return instance.get();
}

// UTS #46 ToASCII of well-formed UTF-8: maps, normalises, decodes and checks "xn--" labels,
// checks joiners and bidi, and encodes every non-ASCII label in Punycode.
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<std::int32_t>(domain.size());
  // Mapping can lengthen the text and Punycode adds a prefix to each label; one retry at the
  // size ICU asks for covers whatever the first guess missed.
  std::string output(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, output.data(),
                                                        static_cast<std::int32_t>(output.size()),
                                                        &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(written));
    // ToASCII's result is ASCII by definition; anything else is a label ICU gave up on.
    if (has_non_ascii(output)) return std::nullopt;
    return output;
  }
  return std::nullopt;
}

std::optional<Host> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
  if (input.empty()) return Host{HostKind::Empty, ""};
  return Host{HostKind::Opaque, percent_encode(input, EncodeSet::C0Control)};
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  // Every number but the last is one byte; the last fills the bytes that are left.
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    const bool last = i + 1 == parts.size();
    if (!last) {
      if (*number > 255) return std::nullopt;
      address += *number << (8 * (3 - i));
    } else {
      if (*number >= (std::uint64_t{1} << (8 * (4 - i)))) return std::nullopt;
      address += *number;
    }
  }
  return static_cast<std::uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) { return Ipv6Parser(input).parse(); }

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const auto digit = static_cast<unsigned>((address[i] >> shift) & 0xF);
      if (digit == 0 && leading && shift != 0) continue;
      leading = false;
      out.push_back(kHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const std::optional<std::string> result =
      needs_uts46(domain) ? uts46_to_ascii(domain)
                          : std::optional<std::string>(ascii_lowercase(domain));
  if (!result || result->empty()) return std::nullopt;
  if (std::any_of(result->begin(), result->end(), is_forbidden_domain_code_point)) {
    return std::nullopt;
  }
  return result;
}

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    std::string serialized = "[";
    serialized += serialize_ipv6(*address);
    serialized += ']';
    return Host{HostKind::Ipv6, std::move(serialized)};
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain = utf8_with_replacement(percent_decode(input));
  const auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return Host{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::Domain, *ascii_domain};
}

}  // namespace ovix::url
