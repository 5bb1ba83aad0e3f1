#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

// Removes leading and trailing characters with the Unicode White_Space property from UTF-8 text.
// Bytes that are not valid UTF-8 are never white space and stop the trim.
std::string_view trim_white_space(std::string_view text);

// True when every character of the UTF-8 text is Unicode White_Space (also for an empty text).
bool is_blank(std::string_view text);

// The pieces of UTF-8 text between runs of Unicode White_Space, empty pieces dropped. Bytes that
// are not valid UTF-8 are never white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// Text from outside (a page, a file, a peer) made fit to quote in a log line or an error message:
// control characters and bytes that are not UTF-8 become "\xNN", so a NUL cannot cut the message
// and a newline cannot forge another log line, and a text longer than `kEchoedCharacters`
// characters is cut there and followed by "… (<length> bytes)". Short, clean text comes back as
// it is.
inline constexpr std::size_t kEchoedCharacters = 200;
std::string echo_outside_text(std::string_view text);

// Text made fit to stand as text in markup (a page's HTML, or the body of a notification for a
// service that reads markup), in an element or an attribute value alike: the five characters that
// could end either become references. Read back, it is the text again.
std::string escape_markup(std::string_view text);

}  // namespace ovix
