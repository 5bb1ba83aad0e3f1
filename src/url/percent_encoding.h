#pragma once

#include <string>
#include <string_view>

namespace ovix::url {

// The percent-encode sets of the URL Standard, each a superset of the one before it
// (except Fragment, Query and SpecialQuery, which each extend C0Control).
enum class EncodeSet {
  C0Control,       // C0 controls and everything above U+007E
  Fragment,        // C0Control + space " < > `
  Query,           // C0Control + space " # < >
  SpecialQuery,    // Query + '
  Path,            // Query + ? ^ ` { }
  Userinfo,        // Path + / : ; = @ [ \ ] |
  Component,       // Userinfo + $ % & + ,
  FormUrlencoded,  // Component + ! ' ( ) ~
};

// True when the byte must be percent-encoded in `set`. Every non-ASCII byte is in every set,
// so encoding the UTF-8 bytes of a code point one by one is the standard's "UTF-8 percent-encode".
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, percent-encoded ("%XX", upper-case hex) when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

// UTF-8 percent-encodes every byte of `text` in `set`. With `space_as_plus`, U+0020 becomes "+"
// (the application/x-www-form-urlencoded serializer).
std::string percent_encode(std::string_view text, EncodeSet set, bool space_as_plus = false);

// Percent-decodes bytes: "%XX" with two hex digits becomes that byte, anything else is kept.
std::string percent_decode(std::string_view text);

bool is_ascii_hex_digit(char c);
bool is_ascii_digit(char c);
bool is_ascii_alpha(char c);
char ascii_lower(char c);

}  // namespace ovix::url
