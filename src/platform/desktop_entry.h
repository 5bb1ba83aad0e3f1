#pragma once
// The text of desktop entry files: how a program and its arguments are written on the Exec line,
// and how a value is written so that a reader of the file gets it back unchanged.
#include <optional>
#include <string>
#include <string_view>

namespace ovix::platform {

// One word of an Exec line. Left as it is unless it holds a character the line reserves (white
// space, quotes, backslash and the shell's operators) or is empty; then in double quotes, with
// '"', '`', '$' and '\' each behind a backslash. A literal '%' is "%%" either way, since a single
// one starts a field code.
std::string desktop_exec_word(std::string_view word);

// A string value as the file holds it: '\' as "\\", newline, tab and carriage return as "\n", "\t"
// and "\r", and a leading space as "\s" so that it is not taken for the space around '='. None for
// a text with another control character, which such a file cannot hold.
std::optional<std::string> desktop_string_value(std::string_view text);

}  // namespace ovix::platform
