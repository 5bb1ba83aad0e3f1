/*
 * Escapes text for desktop entry files in two layers: desktop_exec_word quotes one Exec argument,
 * and desktop_string_value then escapes that result as a string value.
 */
#include "platform/desktop_entry.h"

namespace ovix::platform {

namespace {

bool is_reserved_in_exec(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '"':
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`': return true;
    default: return false;
  }
}

bool needs_quotes(std::string_view word) {
  // An empty word becomes "", so it still holds its place on the line.
  if (word.empty()) return true;
  for (const char c : word) {
    if (is_reserved_in_exec(c)) return true;
  }
  return false;
}

}  // namespace

std::string desktop_exec_word(std::string_view word) {
  const bool quoted = needs_quotes(word);
  std::string out;
  if (quoted) out += '"';
  for (const char c : word) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Example: the word /a b/$x becomes "/a b/\$x", and a '%' is doubled whether or not the word
    // is quoted.
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

std::optional<std::string> desktop_string_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a space in the first place is escaped; later spaces cannot be taken for the space
      // around '='.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default:
        // Any other control character, NUL and DEL included, makes the whole value unwritable.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        out += c;
    }
  }
  return out;
}

}  // namespace ovix::platform
