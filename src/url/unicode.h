#pragma once

#include <string>
#include <string_view>

namespace ovix::url {

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The Encoding Standard's "UTF-8 decode without BOM": every maximal invalid subpart becomes
// U+FFFD. Well-formed input comes back unchanged. A leading BOM is kept (it is not stripped).
std::string utf8_with_replacement(std::string_view bytes);

// True when any byte is outside ASCII.
bool has_non_ascii(std::string_view text);

}  // namespace ovix::url
