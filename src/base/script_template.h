#pragma once
// Scripts kept as files of their own, with slots for the values the program puts in when it builds
// them. A slot is an identifier that begins with "__FILL_" (such as __FILL_OS__), so the file
// stays script that the layout check can parse on its own; and each slot takes a JSON value, so
// no text put in one can close a string early or add a statement.
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.h"

namespace ovix {

inline constexpr std::string_view kScriptSlotPrefix = "__FILL_";

namespace script_slots {

// Bytes past ASCII count as identifier bytes: a slot never starts inside a longer name.
constexpr bool in_identifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Calls `visit(at, slot)` for every slot of `script`, in order: each whole identifier that begins
// with the prefix, wherever it stands (code, string or comment).
template <typename Visit>
constexpr void for_each(std::string_view script, Visit&& visit) {
  std::size_t i = 0;
  while (i < script.size()) {
    if (!in_identifier(script[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < script.size() && in_identifier(script[end])) ++end;
    const std::string_view name = script.substr(i, end - i);
    if (name.starts_with(kScriptSlotPrefix)) visit(i, name);
    i = end;
  }
}

}  // namespace script_slots

// True when the slots of `script` are exactly `names`: each name stands in it at least once, and
// no other slot does. For a static_assert beside the code that fills the script, so that a slot
// added to or dropped from the file without the code (or the other way round) stops the build.
constexpr bool script_slots_are(std::string_view script, std::initializer_list<std::string_view> names) {
  bool only_named = true;
  script_slots::for_each(script, [&](std::size_t, std::string_view slot) {
    bool named = false;
    for (const std::string_view name : names) named = named || name == slot;
    only_named = only_named && named;
  });
  if (!only_named) return false;
  for (const std::string_view name : names) {
    bool present = false;
    script_slots::for_each(script, [&](std::size_t, std::string_view slot) { present = present || slot == name; });
    if (!present) return false;
  }
  return true;
}

struct ScriptSlot {
  std::string_view name;
  json::Json value;
};

// `script` with every slot replaced by the compact JSON text of its value. One pass, so the text
// of a value is never searched for slots. A slot without a value, or a value without a slot, is a
// fault of the program that script_slots_are catches at build time; here it stops the program.
std::string fill_script_template(std::string_view script, std::initializer_list<ScriptSlot> slots);

}  // namespace ovix
