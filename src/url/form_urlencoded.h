#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovix::url {

// One name/value pair of an application/x-www-form-urlencoded text, decoded, valid UTF-8.
using QueryPair = std::pair<std::string, std::string>;
using QueryPairs = std::vector<QueryPair>;

// The URL Standard's application/x-www-form-urlencoded parser: "&"-separated sequences, the
// first "=" splits name from value, "+" is a space, percent escapes are decoded, and invalid
// UTF-8 in the result becomes U+FFFD. Pairs come back in input order, duplicates kept.
QueryPairs parse_form_urlencoded(std::string_view input);

// The matching serializer ("+" for space, everything outside [*-._0-9A-Za-z] percent-encoded).
std::string serialize_form_urlencoded(const QueryPairs& pairs);

// The value of the first pair named exactly `name`, or none.
std::optional<std::string> first_value(const QueryPairs& pairs, std::string_view name);

}  // namespace ovix::url
