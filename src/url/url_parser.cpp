// The basic URL parser of the URL Standard, section 4.4, as the state machine the standard
// describes: one member function per state, `pointer_` moving over the input, `buffer_`
// collecting a component. State override (the URL setters) is not supported.
//
// The input is UTF-8 and the machine walks it byte by byte. This is equivalent to walking code
// points: every delimiter is ASCII, every non-ASCII byte is percent-encoded in every set, and
// "pointer -= buffer length" only ever moves back over bytes the same machine consumed.

#include <algorithm>

#include "url/percent_encoding.h"
#include "url/unicode.h"
#include "url/url.h"

namespace ovix::url::detail {
namespace {

// current() returns this past either end of the input, so states must test for it before casting c
// to char.
constexpr int kEof = -1;

// One enumerator per state. step() dispatches on it, and only the state handlers change it.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Failure ends the parse at once with no URL; Continue lets run() advance the pointer.
enum class Step { Continue, Failure };

// The comparison is unsigned, so UTF-8 bytes (0x80 and up) are never trimmed as controls.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// Strip leading and trailing C0 controls and spaces; remove every tab and newline.
std::string preprocess(std::string_view raw) {
  // Invalid UTF-8 is replaced before trimming, so the machine only ever walks well-formed text.
  const std::string valid = utf8_with_replacement(raw);
  std::string_view input = valid;
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  std::copy_if(input.begin(), input.end(), std::back_inserter(out),
               [](char c) { return !is_ascii_tab_or_newline(c); });
  return out;
}

// Two code points: an ASCII letter and ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// "C:/x", "C|" and "c:?q" qualify; "C:x" does not. The file states use this to decide whether a
// relative input replaces the base path.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// Percent-encoded dots are matched case-insensitively, because the path state copies "%2E" from
// the input unchanged ('%' is not in the Path set).
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

  // Each pass gives the byte at pointer_ (or kEof) to the current state and then advances. The
  // loop stops after the step taken at pointer_ == size, so the parse always ends with a step that
  // saw kEof. A state that reprocesses at kEof sees kEof again, after pointer_ drops by one and
  // rises back.
  std::optional<Url> run() {
    for (;;) {
      if (step(current()) == Step::Failure) return std::nullopt;
      if (pointer_ >= size()) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  // --- Input -------------------------------------------------------------------------------

  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  // Any pointer_ outside the input reads as kEof.
  int current() const {
    return pointer_ >= 0 && pointer_ < size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : kEof;
  }
  // The input after the current code point.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view{};
  }
  // The input from the current code point on.
  std::string_view from_pointer() const {
    // Clamps a negative pointer_ to 0 so that the conversion to size_t cannot wrap.
    const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(pointer_, 0));
    return at < input_.size() ? std::string_view(input_).substr(at) : std::string_view{};
  }
  bool is_special() const { return is_special_scheme(url_.scheme_); }
  // "/" always ends a path segment; "\" does too in special URLs.
  bool is_slash(int c) const { return c == '/' || (is_special() && c == '\\'); }
  // Code points that end the authority, host and port.
  bool ends_authority(int c) const { return c == kEof || is_slash(c) || c == '?' || c == '#'; }

  // --- Path helpers ------------------------------------------------------------------------

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  Step start_query() {
    // Present but empty, so a bare "?" survives into the serialization as "?".
    url_.query_ = "";
    state_ = State::Query;
    return Step::Continue;
  }

  Step start_fragment() {
    url_.fragment_ = "";
    state_ = State::Fragment;
    return Step::Continue;
  }

  Step reprocess_in(State state) {
    state_ = state;
    // Paired with the increment in run(): the next step sees the same byte, now in the new state.
    --pointer_;
    return Step::Continue;
  }

  // --- The state machine -------------------------------------------------------------------

  Step step(int c) {
    switch (state_) {
      case State::SchemeStart: return scheme_start(c);
      case State::Scheme: return scheme(c);
      case State::NoScheme: return no_scheme(c);
      case State::SpecialRelativeOrAuthority: return special_relative_or_authority(c);
      case State::PathOrAuthority: return path_or_authority(c);
      case State::Relative: return relative(c);
      case State::RelativeSlash: return relative_slash(c);
      case State::SpecialAuthoritySlashes: return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes(c);
      case State::Authority: return authority(c);
      case State::Host: return host(c);
      case State::Port: return port(c);
      case State::File: return file(c);
      case State::FileSlash: return file_slash(c);
      case State::FileHost: return file_host(c);
      case State::PathStart: return path_start(c);
      case State::Path: return path(c);
      case State::OpaquePath: return opaque_path(c);
      case State::Query: return query(c);
      case State::Fragment: return fragment(c);
    }
    return Step::Failure;
  }

  Step scheme_start(int c) {
    if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
      // Letters are lowercased as they are collected, so "HTTP:" and "http:" give the same scheme.
      buffer_.push_back(ascii_lower(static_cast<char>(c)));
      state_ = State::Scheme;
      return Step::Continue;
    }
    return reprocess_in(State::NoScheme);
  }

  Step scheme(int c) {
    if (c != kEof &&
        (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
      buffer_.push_back(ascii_lower(static_cast<char>(c)));
      return Step::Continue;
    }
    if (c != ':') {
      // Not a scheme after all: start over, reading the input as relative.
      buffer_.clear();
      state_ = State::NoScheme;
      // run() increments -1 to 0, so the machine restarts at the first byte with an empty buffer.
      pointer_ = -1;
      return Step::Continue;
    }
    url_.scheme_ = std::move(buffer_);
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::File;
    } else if (is_special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (is_special()) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      // An empty string, not none, so has_opaque_path() is true even for "mailto:" with nothing
      // after it.
      url_.opaque_path_ = "";
      state_ = State::OpaquePath;
    }
    return Step::Continue;
  }

  Step no_scheme(int c) {
    // When the base has an opaque path, only a fragment-only input such as "#x" resolves; any
    // other relative input fails.
    if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return Step::Failure;
    if (base_->has_opaque_path()) {
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      return start_fragment();
    }
    return reprocess_in(base_->scheme_ == "file" ? State::File : State::Relative);
  }

  Step special_relative_or_authority(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
      return Step::Continue;
    }
    return reprocess_in(State::Relative);
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = State::Authority;
      return Step::Continue;
    }
    return reprocess_in(State::Path);
  }

  Step relative(int c) {
    url_.scheme_ = base_->scheme_;
    if (is_slash(c)) {
      state_ = State::RelativeSlash;
      return Step::Continue;
    }
    copy_authority_from_base();
    // Copying the base path and query and then pruning them gives relative resolution: "?q" keeps
    // the base path and replaces the query, while "x" drops the last base segment and the query.
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') return start_query();
    if (c == '#') return start_fragment();
    if (c != kEof) {
      url_.query_.reset();
      shorten_path();
      return reprocess_in(State::Path);
    }
    // At kEof (an input empty after trimming) the result is the base without its fragment.
    return Step::Continue;
  }

  Step relative_slash(int c) {
    // For special schemes either kind of slash starts the authority at this point, so both "//h/x"
    // and a backslash pair replace the base's host.
    if (is_special() && (c == '/' || c == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      copy_authority_from_base();
      return reprocess_in(State::Path);
    }
    return Step::Continue;
  }

  Step special_authority_slashes(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
      return Step::Continue;
    }
    return reprocess_in(State::SpecialAuthorityIgnoreSlashes);
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') return reprocess_in(State::Authority);
    return Step::Continue;
  }

  Step authority(int c) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      append_userinfo(buffer_);
      buffer_.clear();
      return Step::Continue;
    }
    if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return Step::Failure;
      // Steps back over the buffered bytes and the current one, so that run()'s increment lands on
      // the first host byte. The buffer holds only the bytes after the last '@', so the stored
      // userinfo is not read again.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
      return Step::Continue;
    }
    buffer_.push_back(static_cast<char>(c));
    return Step::Continue;
  }

  // Userinfo before "@": the first ":" separates the username from the password.
  void append_userinfo(std::string_view userinfo) {
    for (char c : userinfo) {
      // password_token_seen_ persists across '@' segments, so only the first ':' of the whole
      // userinfo splits it.
      if (c == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
      append_percent_encoded(target, static_cast<unsigned char>(c), EncodeSet::Userinfo);
    }
  }

  Step host(int c) {
    // Inside "[...]" a ':' belongs to the IPv6 address and does not start a port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return Step::Failure;
      if (!take_host_from_buffer()) return Step::Failure;
      state_ = State::Port;
      return Step::Continue;
    }
    if (ends_authority(c)) {
      --pointer_;
      // Only special URLs reject an empty buffer at this point; for other schemes the empty buffer
      // goes on to parse_host.
      if (is_special() && buffer_.empty()) return Step::Failure;
      if (!take_host_from_buffer()) return Step::Failure;
      state_ = State::PathStart;
      return Step::Continue;
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return Step::Continue;
  }

  bool take_host_from_buffer() {
    // is_special() is true for file URLs, so their hosts are parsed as domains or addresses rather
    // than as opaque hosts.
    std::optional<Host> parsed = parse_host(buffer_, !is_special());
    if (!parsed) return false;
    url_.host_ = std::move(parsed);
    buffer_.clear();
    return true;
  }

  Step port(int c) {
    if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
      buffer_.push_back(static_cast<char>(c));
      return Step::Continue;
    }
    if (!ends_authority(c)) return Step::Failure;
    if (!buffer_.empty()) {
      // The 65535 check runs after each digit, so a long digit string fails before value can
      // overflow. Leading zeros are accepted: "08080" is 8080.
      unsigned long value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        if (value > 65535) return Step::Failure;
      }
      const auto number = static_cast<std::uint16_t>(value);
      url_.port_ = default_port(url_.scheme_) == number ? std::nullopt
                                                        : std::optional<std::uint16_t>(number);
      buffer_.clear();
    }
    return reprocess_in(State::PathStart);
  }

  Step file(int c) {
    url_.scheme_ = "file";
    url_.host_ = Host{HostKind::Empty, ""};
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
      return Step::Continue;
    }
    if (base_ == nullptr || base_->scheme_ != "file") return reprocess_in(State::Path);
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') return start_query();
    if (c == '#') return start_fragment();
    if (c != kEof) {
      url_.query_.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      return reprocess_in(State::Path);
    }
    return Step::Continue;
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return Step::Continue;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_->path_.front())) {
        url_.path_.push_back(base_->path_.front());
      }
    }
    return reprocess_in(State::Path);
  }

  Step file_host(int c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_.push_back(static_cast<char>(c));
      return Step::Continue;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" is a path, not a host; the buffer goes on into the path state.
      state_ = State::Path;
      return Step::Continue;
    }
    if (buffer_.empty()) {
      url_.host_ = Host{HostKind::Empty, ""};
    } else {
      if (!take_host_from_buffer()) return Step::Failure;
      // The check runs on parse_host's output, so any input that parse_host serializes as
      // "localhost" also gives an empty host.
      if (url_.host_->serialized == "localhost") url_.host_ = Host{HostKind::Empty, ""};
    }
    state_ = State::PathStart;
    return Step::Continue;
  }

  Step path_start(int c) {
    if (is_special()) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      return start_query();
    } else if (c == '#') {
      return start_fragment();
    } else if (c != kEof) {
      state_ = State::Path;
      if (c != '/') --pointer_;
    }
    return Step::Continue;
  }

  Step path(int c) {
    // kEof, '?' and '#' also end a segment, so the last segment is pushed even without a trailing
    // slash.
    if (c == kEof || is_slash(c) || c == '?' || c == '#') {
      end_path_segment(c);
      if (c == '?') return start_query();
      if (c == '#') return start_fragment();
      return Step::Continue;
    }
    append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
    return Step::Continue;
  }

  // A segment is complete: resolve "." and "..", or append it.
  void end_path_segment(int c) {
    auto& path = url_.path_;
    const bool slash_follows = is_slash(c);
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      // When "." or ".." is the last segment, an empty segment keeps the trailing slash: "/a/b/.."
      // gives "/a/", and "/a/." gives "/a/".
      if (!slash_follows) path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash_follows) path.emplace_back();
    } else {
      if (url_.scheme_ == "file" && path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      path.push_back(std::move(buffer_));
    }
    buffer_.clear();
  }

  Step opaque_path(int c) {
    // scheme() sets opaque_path_ before it enters this state, so the dereference has a value.
    std::string& path = *url_.opaque_path_;
    if (c == '?') return start_query();
    if (c == '#') return start_fragment();
    if (c == ' ') {
      // A space right before "?" or "#" is encoded so that it survives their removal.
      const std::string_view rest = remaining();
      path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
    } else if (c != kEof) {
      // Only C0 controls, DEL and non-ASCII bytes are escaped, so an opaque path keeps '/', '<'
      // and the like as written.
      append_percent_encoded(path, static_cast<unsigned char>(c), EncodeSet::C0Control);
    }
    return Step::Continue;
  }

  Step query(int c) {
    // The standard buffers the query and encodes it at "#" or the end; with UTF-8 as the only
    // encoding, encoding each byte as it comes is the same.
    if (c == '#') return start_fragment();
    if (c != kEof) {
      // Special URLs also escape "'" in the query.
      append_percent_encoded(*url_.query_, static_cast<unsigned char>(c),
                             is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    return Step::Continue;
  }

  Step fragment(int c) {
    if (c != kEof) {
      // '#' is not in the Fragment set, so a later '#' stays literally in the fragment.
      append_percent_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
    }
    return Step::Continue;
  }

  // Preprocessed once in the constructor; every state reads this copy.
  const std::string input_;
  // May be null. Relative and RelativeSlash dereference it, and they are entered only from states
  // that have already checked it.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Signed, so it can be set to -1, or decremented at 0, before run() increments it.
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  // Each flag is set when first needed and is never cleared during a parse.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace ovix::url::detail

namespace ovix::url {

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // Builds a fresh Parser for each call, so separate parses share no state.
  return detail::Parser(input, base).run();
}

}  // namespace ovix::url
