#pragma once
// The resolved command table and the command gate.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/capabilities.h"
#include "context/permissions.h"
#include "url/url.h"

namespace ovix {

// "Command {} not allowed by ACL": the answer to a page command the gate refuses.
std::string command_not_allowed_text(std::string_view key);
// "Command {} not found": the answer to a granted command that no handler takes.
std::string command_not_found_text(std::string_view key);

// A window or webview label pattern: the whole label must match; "*" is any run of characters
// (none included), "?" exactly one, "[...]" one of a set ("[!...]" one outside it; ranges "a-z";
// "]" first in the set and "-" first or last are literal). Case-sensitive; labels are ASCII.
class LabelPattern {
 public:
  static Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyRun, AnyOne, Set } kind = Kind::Literal;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
  };
  bool token_matches(const Token& token, unsigned char c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

// A remote caller pattern, compiled from URL Pattern text such as "https://ovix.app/*". Supported
// subset: a literal scheme, host and optional port (compared after WHATWG URL parsing, so host case
// and default ports do not matter) and a path of literal characters and "*" wildcards; a query or
// fragment the text leaves out or leaves empty matches anything, and so does a path that is left
// out, empty or a lone "/". Other URL Pattern syntax (named groups, regexps, wildcards in the host)
// is refused at compile time.
class RemoteUrlPattern {
 public:
  static Result<RemoteUrlPattern> compile(std::string_view text);
  // `url_text` is the calling page's URL (or origin); a text that does not parse never matches.
  bool matches(std::string_view url_text) const;
  bool matches(const url::Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;  // the effective port (default port filled in)
  std::optional<LabelPattern> path_;   // none: any path
};

// Which calling page a command comes from.
class PageCaller {
 public:
  static PageCaller local() { return PageCaller(true, {}, std::nullopt); }
  // A remote page by its URL (or origin) text, parsed once here.
  static PageCaller remote(std::string url);
  // Local when the URL's origin is the local page origin (config::LOCAL_PAGE_ORIGIN,
  // "ovix-app://localhost", compared as scheme, host and port); remote otherwise. An unparseable
  // URL is a remote caller that no pattern matches.
  static PageCaller from_url(std::string_view url);

  bool is_local() const { return local_; }
  const std::string& url() const { return url_; }
  // The parsed URL of a remote caller; none for a local caller or a text that does not parse.
  const std::optional<url::Url>& parsed_url() const { return parsed_; }

 private:
  PageCaller(bool local, std::string url, std::optional<url::Url> parsed)
      : local_(local), url_(std::move(url)), parsed_(std::move(parsed)) {}
  bool local_;
  std::string url_;
  std::optional<url::Url> parsed_;
};

// The pages a grant covers: local (no pattern) or remote pages matching the pattern.
struct CallerContext {
  std::optional<RemoteUrlPattern> remote;

  bool is_local() const { return !remote.has_value(); }
  bool matches(const PageCaller& caller) const;
};

struct CommandGrant {
  CallerContext context;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;  // always empty in this program
  std::optional<std::uint64_t> scope_id;       // always none in this program
  std::string capability;                      // the granting capability (diagnostics only)

  // Both pattern lists empty matches nothing.
  bool covers_labels(std::string_view window_label, std::string_view webview_label) const;
};

struct CommandScope {
  std::vector<std::string> allow;  // JSON texts
  std::vector<std::string> deny;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandAccessTable {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope, std::less<>> global_scopes;
  bool gate_own_commands = true;
  PermissionManifests permission_manifests;

  std::size_t grant_count() const;
};

// Resolves the capabilities against the manifests into the table: for each
// capability, each command that one of its permissions allows gets one grant per caller context
// of the capability; keys in byte order, grants in capability order. Fails when a capability names
// a permission missing from the manifests, names no caller context, or carries a pattern that
// does not compile.
Result<CommandAccessTable> build_command_access_table(std::span<const Capability> capabilities,
                                                      PermissionManifests manifests);

// The gate's check: the grants of `key` whose context matches `caller` and whose
// window patterns match `window_label` (or webview patterns `webview_label`). Empty: refused.
std::vector<const CommandGrant*> check_command_access(const CommandAccessTable& table, std::string_view key,
                                                      std::string_view window_label, std::string_view webview_label,
                                                      const PageCaller& caller);

// For a window command that names a target window: true when one of the caller's kept grants
// covers `target_label` with one of its window patterns. A page may only act on windows its own
// capability covers (a service page in "main" may not hide "notch").
bool grants_cover_window(std::span<const CommandGrant* const> grants, std::string_view target_label);

// One page command as the gate sees it.
struct GateRequest {
  std::string_view key;           // the command key, exactly as the page sent it
  std::string_view window_label;  // the calling window (from the program's own registry)
  std::string_view webview_label;
  PageCaller caller;
  // For a window-module command ("plugin:window|..."), the "label" argument when the page named a
  // target window; none means the calling window.
  std::optional<std::string_view> target_window;
};

// The whole gate: `check_command_access`, then, for a window-module command naming a target window,
// `grants_cover_window`. Failure text: "Command {} not allowed by ACL".
Result<std::vector<const CommandGrant*>> gate_command(const CommandAccessTable& table, const GateRequest& request);

}  // namespace ovix
