#pragma once

// The folder's entry point: a URL parser, serializer and origin model after the WHATWG URL
// Standard, for UTF-8 text. Failures are values: parse() answers none. Hosts, percent-encoding,
// form-encoded text and UTF-8 checks have headers of their own beside this one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/host.h"

namespace ovix::url {

namespace detail {
class Parser;
}

// "http", "https", "ws", "wss", "ftp", "file".
bool is_special_scheme(std::string_view scheme);
// 80 for http and ws, 443 for https and wss, 21 for ftp, none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// An origin: a tuple (scheme, host, port) or an opaque origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  Host host;
  std::optional<std::uint16_t> port;

  // The ASCII serialization: "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;
  // "Same origin": equal tuples. Two opaque origins are never the same here, as this model
  // gives opaque origins no identity.
  bool same_origin(const Origin& other) const;
};

class Url {
 public:
  // The basic URL parser. `input` is UTF-8; invalid sequences are read as U+FFFD.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first; none when either fails.
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  // --- Components (the URL record) ---
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::optional<Host>& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The port, or the scheme's default port when none is written.
  std::optional<std::uint16_t> port_or_default() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The path segments of a hierarchical URL (empty for an opaque path).
  const std::vector<std::string>& path_segments() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const { return is_special_scheme(scheme_); }
  bool includes_credentials() const { return !username_.empty() || !password_.empty(); }

  // --- Serializations ---
  // The URL serializer.
  std::string serialize(bool exclude_fragment = false) const;
  // The URL path serializer: the opaque path, or "/" before every segment.
  std::string path() const;
  Origin origin() const;

  // --- The URL API's getters (as the `URL` object of the platform shows them) ---
  std::string href() const { return serialize(); }
  std::string protocol() const { return scheme_ + ":"; }
  std::string host_and_port() const;  // `host`
  std::string hostname() const;
  std::string port_text() const;  // `port`
  std::string pathname() const { return path(); }
  std::string search() const;
  std::string hash() const;

  friend bool operator==(const Url& a, const Url& b) { return a.serialize() == b.serialize(); }

 private:
  friend class detail::Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace ovix::url
