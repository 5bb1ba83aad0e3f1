/*
 * Turns capabilities into a table keyed by command, and answers whether a page may call a command.
 * Building resolves each capability's permission references against the manifests. It then stores
 * one grant per command and caller context under the manifest's key prefix, with the label
 * patterns compiled into each grant. Checking lets any denied grant whose caller context matches
 * refuse at once, and returns the allowed grants whose context and labels match. gate_command adds
 * a target-window test. The returned pointers point into the table.
 */
#include "context/command_access.h"

#include <algorithm>

#include "base/format.h"
#include "config/url_rules.h"
#include "context/shell_commands.h"
#include "url/url.h"

namespace ovix {

std::string command_not_allowed_text(std::string_view key) { return format("Command {} not allowed by ACL", key); }
std::string command_not_found_text(std::string_view key) { return format("Command {} not found", key); }

// ---- LabelPattern ------------------------------------------------------------------------------

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  // Glob syntax: "*" matches any run, "?" one byte, and "[...]" a byte set with an optional
  // leading "!" and "a-z" ranges. Every other byte, backslash included, is literal. Example:
  // "[!a-c]x*" compiles to a negated set {a..c}, the literal x and one any-run.
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Token token;
    if (c == '*') {
      // Consecutive stars collapse into one token, so "a**b" compiles like "a*b".
      if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == '[') {
      token.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        token.negated = true;
        ++j;
      }
      const std::size_t first = j;
      bool closed = false;
      while (j < text.size()) {
        // A ']' right after '[' or '[!' is a member, not the end, so "[]a]" is the set {']', 'a'}.
        if (text[j] == ']' && j != first) {
          closed = true;
          break;
        }
        const auto lo = static_cast<unsigned char>(text[j]);
        // A '-' forms a range only when a byte other than ']' follows it: in "[a-]" both 'a' and
        // '-' are members.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          const auto hi = static_cast<unsigned char>(text[j + 2]);
          if (hi < lo) return Failure{format("invalid label pattern `{}`: empty range in a character set", text)};
          token.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          token.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (!closed) return Failure{format("invalid label pattern `{}`: unclosed character set", text)};
      i = j;
    } else {
      token.literal = c;
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

bool LabelPattern::token_matches(const Token& token, unsigned char c) const {
  switch (token.kind) {
    case Token::Kind::Literal: return static_cast<unsigned char>(token.literal) == c;
    case Token::Kind::AnyOne: return true;
    case Token::Kind::Set: {
      const bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                                  [c](const auto& r) { return c >= r.first && c <= r.second; });
      return in != token.negated;
    }
    case Token::Kind::AnyRun: return false;
  }
  return false;
}

bool LabelPattern::matches(std::string_view label) const {
  // Greedy matching with backtracking to the last "*": linear for patterns with one "*".
  const std::size_t n = tokens_.size();
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_s = 0;
  // Example: "a*b" against "axb". 'a' matches, the star is recorded at s=1, and 'b' fails on 'x'.
  // So s retries at 2, 'b' matches, and every token is used. Each retry lets the last star take
  // one more byte.
  while (s < label.size()) {
    if (p < n && tokens_[p].kind == Token::Kind::AnyRun) {
      star_p = p++;
      star_s = s;
    } else if (p < n && token_matches(tokens_[p], static_cast<unsigned char>(label[s]))) {
      ++p;
      ++s;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < n && tokens_[p].kind == Token::Kind::AnyRun) ++p;
  return p == n;
}

// ---- RemoteUrlPattern --------------------------------------------------------------------------

Result<RemoteUrlPattern> RemoteUrlPattern::compile(std::string_view text) {
  const auto refuse = [text](std::string_view why) {
    return Failure{format("unsupported remote URL pattern `{}`: {}", text, why)};
  };
  // Accepts only a literal scheme and authority, plus a path whose one wildcard is '*'. A query or
  // fragment that is empty or "*" is accepted and ignored; any other is refused.
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return refuse("it names no scheme and host");
  const std::string_view scheme = text.substr(0, scheme_end);
  std::string_view rest = text.substr(scheme_end + 3);

  std::string_view fragment;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (!(fragment.empty() || fragment == "*")) return refuse("fragment patterns are not supported");
  if (!(query.empty() || query == "*")) return refuse("query patterns are not supported");

  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  // '@' is refused with the wildcard characters, so the authority cannot carry credentials.
  constexpr std::string_view pattern_syntax = "*?+(){}[]\\@";
  if (scheme.find_first_of(pattern_syntax) != std::string_view::npos ||
      authority.find_first_of(pattern_syntax) != std::string_view::npos) {
    return refuse("wildcards, groups and credentials are supported in the path only");
  }
  if (authority.empty()) return refuse("it names no host");
  if (path.find_first_of(":?+(){}[]\\") != std::string_view::npos) {
    return refuse("only literal characters and \"*\" are supported in the path");
  }

  // Scheme, host and port are taken from the URL parser, the same way candidate URLs are read in
  // matches. Non-special schemes and URLs without a host are refused.
  const auto parsed = url::Url::parse(std::string(scheme) + "://" + std::string(authority) + "/");
  if (!parsed || !parsed->host() || parsed->host()->serialized.empty() || !parsed->is_special()) {
    return refuse("its scheme and host do not form a URL with a host");
  }

  RemoteUrlPattern pattern;
  pattern.text_ = std::string(text);
  pattern.scheme_ = parsed->scheme();
  pattern.host_ = parsed->host()->serialized;
  pattern.port_ = parsed->port_or_default();
  if (!(path.empty() || path == "/" || path == "/*" || path == "*")) {
    auto compiled = LabelPattern::compile(path);
    if (!compiled.ok()) return Failure{compiled.error()};
    pattern.path_ = std::move(compiled).value();
  }
  return pattern;
}

bool RemoteUrlPattern::matches(std::string_view url_text) const {
  const auto parsed = url::Url::parse(url_text);
  return parsed && matches(*parsed);
}

// The candidate's query and fragment are never compared; scheme, serialized host and effective
// port must all be equal.
bool RemoteUrlPattern::matches(const url::Url& url) const {
  if (!url.host()) return false;
  if (url.scheme() != scheme_) return false;
  if (url.host()->serialized != host_) return false;
  if (url.port_or_default() != port_) return false;
  return !path_ || path_->matches(url.path());
}

// ---- callers and grants ------------------------------------------------------------------------

PageCaller PageCaller::remote(std::string url) {
  // Always remote, even for a URL on the local scheme; unlike from_url it never returns the local
  // caller.
  auto parsed = url::Url::parse(url);
  return PageCaller(false, std::move(url), std::move(parsed));
}

PageCaller PageCaller::from_url(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  // Local only for the local scheme and host with no port; anything else, including a URL that
  // does not parse, becomes a remote caller.
  if (parsed && parsed->scheme() == config::LOCAL_PAGE_SCHEME && parsed->host() &&
      parsed->host()->serialized == config::LOCAL_PAGE_HOST && !parsed->port_or_default()) {
    return local();
  }
  return PageCaller(false, std::string(url), parsed);
}

bool CallerContext::matches(const PageCaller& caller) const {
  // A context without a remote pattern is the local context and matches local callers only.
  if (!remote) return caller.is_local();
  return !caller.is_local() && caller.parsed_url() && remote->matches(*caller.parsed_url());
}

bool CommandGrant::covers_labels(std::string_view window_label, std::string_view webview_label) const {
  const auto any = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [label](const LabelPattern& p) { return p.matches(label); });
  };
  // One matching label is enough: a grant covers a webview whose window label matches even when
  // its webview label does not.
  return any(webview_patterns, webview_label) || any(window_patterns, window_label);
}

std::size_t CommandAccessTable::grant_count() const {
  std::size_t count = 0;
  for (const auto& [key, grants] : allowed) count += grants.size();
  return count;
}

// ---- building ----------------------------------------------------------------------------------

Result<CommandAccessTable> build_command_access_table(std::span<const Capability> capabilities,
                                                      PermissionManifests manifests) {
  CommandAccessTable table;
  table.permission_manifests = std::move(manifests);
  table.gate_own_commands = true;

  for (const Capability& capability : capabilities) {
    if (!capability.local && capability.remote_urls.empty()) {
      return Failure{format("capability `{}` names no caller: it is neither local nor remote", capability.identifier)};
    }
    if (capability.windows.empty() && capability.webviews.empty()) {
      return Failure{format("capability `{}` names no window and no webview", capability.identifier)};
    }

    // Resolve every permission first: a capability naming a missing identifier fails the build.
    std::vector<ResolvedPermission> resolved;
    // If any reference fails to resolve, the whole build fails with the capability's name.
    for (const std::string& reference : capability.permissions) {
      auto permission = resolve_permission(table.permission_manifests, reference);
      if (!permission.ok()) {
        return Failure{format("capability `{}`: {}", capability.identifier, permission.error())};
      }
      resolved.push_back(permission.value());
    }

    // Patterns are compiled again for each grant, so each grant owns its compiled copies; a bad
    // pattern fails the build at the first command that needs it.
    const auto make_grant = [&capability](const std::optional<std::string>& remote_url) -> Result<CommandGrant> {
      CommandGrant grant;
      grant.capability = capability.identifier;
      if (remote_url) {
        auto compiled = RemoteUrlPattern::compile(*remote_url);
        if (!compiled.ok()) return Failure{format("capability `{}`: {}", capability.identifier, compiled.error())};
        grant.context.remote = std::move(compiled).value();
      }
      for (const std::string& text : capability.windows) {
        auto compiled = LabelPattern::compile(text);
        if (!compiled.ok()) return Failure{format("capability `{}`: {}", capability.identifier, compiled.error())};
        grant.window_patterns.push_back(std::move(compiled).value());
      }
      for (const std::string& text : capability.webviews) {
        auto compiled = LabelPattern::compile(text);
        if (!compiled.ok()) return Failure{format("capability `{}`: {}", capability.identifier, compiled.error())};
        grant.webview_patterns.push_back(std::move(compiled).value());
      }
      return grant;
    };

    // The local context comes first, then one per remote URL: a capability that is local and names
    // two URLs gives three grants per command.
    std::vector<std::optional<std::string>> contexts;
    if (capability.local) contexts.emplace_back(std::nullopt);
    for (const std::string& url : capability.remote_urls) contexts.emplace_back(url);

    for (const ResolvedPermission& permission : resolved) {
      const auto add = [&](GrantMap& map, const std::vector<std::string>& commands) -> Status {
        for (const std::string& command : commands) {
          // The key is the manifest's prefix followed by the command name. Grants from different
          // capabilities for the same key build up in one vector.
          const std::string key = permission.manifest->command_key_prefix + command;
          for (const auto& context : contexts) {
            auto grant = make_grant(context);
            if (!grant.ok()) return Failure{grant.error()};
            map[key].push_back(std::move(grant).value());
          }
        }
        return {};
      };
      if (auto status = add(table.allowed, permission.permission->allowed_commands); !status.ok()) {
        return Failure{status.error()};
      }
      if (auto status = add(table.denied, permission.permission->denied_commands); !status.ok()) {
        return Failure{status.error()};
      }
    }
  }
  return table;
}

// ---- checking ----------------------------------------------------------------------------------

std::vector<const CommandGrant*> check_command_access(const CommandAccessTable& table, std::string_view key,
                                                      std::string_view window_label, std::string_view webview_label,
                                                      const PageCaller& caller) {
  // Denies are checked against the caller context only, not the labels: one matching denied grant
  // refuses the command in every window.
  if (const auto denied = table.denied.find(key); denied != table.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (grant.context.matches(caller)) return {};
    }
  }
  const auto allowed = table.allowed.find(key);
  // A key with no allowed grants, including an unknown command, gives the empty list, the same
  // result as a refusal.
  if (allowed == table.allowed.end()) return {};
  std::vector<const CommandGrant*> kept;
  for (const CommandGrant& grant : allowed->second) {
    if (grant.context.matches(caller) && grant.covers_labels(window_label, webview_label)) kept.push_back(&grant);
  }
  return kept;
}

// Only window patterns count here; a grant that covers the caller through its webview pattern
// alone does not cover a target window.
bool grants_cover_window(std::span<const CommandGrant* const> grants, std::string_view target_label) {
  return std::any_of(grants.begin(), grants.end(), [target_label](const CommandGrant* grant) {
    return std::any_of(grant->window_patterns.begin(), grant->window_patterns.end(),
                       [target_label](const LabelPattern& p) { return p.matches(target_label); });
  });
}

Result<std::vector<const CommandGrant*>> gate_command(const CommandAccessTable& table, const GateRequest& request) {
  auto grants = check_command_access(table, request.key, request.window_label, request.webview_label, request.caller);
  if (grants.empty()) return Failure{command_not_allowed_text(request.key)};
  // For a window-module command aimed at another window, some kept grant must also cover that
  // window's label. The refusal text is the same as when no grant is found.
  if (request.target_window && is_window_module_command(request.key) &&
      !grants_cover_window(grants, *request.target_window)) {
    return Failure{command_not_allowed_text(request.key)};
  }
  return grants;
}

}  // namespace ovix
