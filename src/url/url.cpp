/*
 * Holds the special-scheme table with its default ports, and the read side of the URL record: the
 * serializer, the origin rules and the getters the URL API shows. detail::Parser fills the record.
 * The parser stores no port that equals the scheme's default, so the serializers print port_
 * whenever it is present, and port_or_default supplies the implied port.
 */
#include "url/url.h"

#include <array>

namespace ovix::url {
namespace {

// Appends `separator` and then `value`. (Built by appending: g++ 12 at -O2 and above gives a
// false -Wrestrict warning on `"literal" + std::string`.)
void append_with(std::string& out, char separator, std::string_view value) {
  out.push_back(separator);
  out.append(value);
}

std::string with_prefix(char prefix, std::string_view value) {
  std::string out;
  append_with(out, prefix, value);
  return out;
}

struct SpecialScheme {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};

// "file" is special but has no default port, so find_special finds it while default_port gives
// none.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.scheme == scheme) return &special;
  }
  return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  return special != nullptr ? special->port : std::nullopt;
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme;
  out += "://";
  out += host.serialized;
  if (port) append_with(out, ':', std::to_string(*port));
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  // Opaque origins fail the first test, even when an origin is compared with itself.
  return !opaque && !other.opaque && scheme == other.scheme && host == other.host &&
         port == other.port;
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  // The base string is parsed with no base of its own, so a relative base string fails the whole
  // call.
  const std::optional<Url> base_url = parse(base);
  if (!base_url) return std::nullopt;
  return parse(input, &*base_url);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out = scheme_ + ":";
  // Credentials and port are written only when there is a host. A password with an empty username
  // still gives ":pass@".
  if (host_) {
    out += "//";
    if (includes_credentials()) {
      out += username_;
      if (!password_.empty()) append_with(out, ':', password_);
      out.push_back('@');
    }
    out += host_->serialized;
    if (port_) append_with(out, ':', std::to_string(*port_));
  } else if (!opaque_path_ && path_.size() > 1 && path_.front().empty()) {
    // Keeps "web+demo:/.//not-a-host/" from reading back as a URL with a host.
    out += "/.";
  }
  out += path();
  if (query_) append_with(out, '?', *query_);
  if (!exclude_fragment && fragment_) append_with(out, '#', *fragment_);
  return out;
}

Origin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) and file.
    const std::optional<Url> inner = parse(path());
    if (inner &&
        (inner->scheme_ == "http" || inner->scheme_ == "https" || inner->scheme_ == "file")) {
      return inner->origin();
    }
    return Origin{};
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" ||
      scheme_ == "wss") {
    return Origin{false, scheme_, host_.value_or(Host{}), port_};
  }
  // "file" origins are left to the implementation by the standard: opaque here.
  return Origin{};
}

std::string Url::host_and_port() const {
  if (!host_) return "";
  std::string out = host_->serialized;
  if (port_) append_with(out, ':', std::to_string(*port_));
  return out;
}

std::string Url::hostname() const { return host_ ? host_->serialized : ""; }

std::string Url::port_text() const { return port_ ? std::to_string(*port_) : ""; }

std::string Url::search() const {
  // An empty query gives "", not "?", as the URL API's search getter does. hash() below follows
  // the same rule.
  return query_ && !query_->empty() ? with_prefix('?', *query_) : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? with_prefix('#', *fragment_) : std::string();
}

}  // namespace ovix::url
