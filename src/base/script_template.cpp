/*
 * Builds a script by replacing each slot with the JSON text of its named value, in one
 * left-to-right pass that copies the script between slots. A slot with no value, or a value no
 * slot used, aborts with a message on stderr.
 */
#include "base/script_template.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ovix {

namespace {

[[noreturn]] void stop(std::string_view fault, std::string_view name) {
  std::fprintf(stderr, "script template: %.*s %.*s\n", static_cast<int>(fault.size()), fault.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

std::string fill_script_template(std::string_view script, std::initializer_list<ScriptSlot> slots) {
  std::vector<std::string> texts;
  texts.reserve(slots.size());
  // Each value is dumped once, so a slot that appears several times reuses the same text.
  for (const ScriptSlot& slot : slots) texts.push_back(json::dump(slot.value));
  std::vector<bool> used(slots.size(), false);

  std::string out;
  out.reserve(script.size());
  std::size_t copied = 0;
  script_slots::for_each(script, [&](std::size_t at, std::string_view name) {
    std::size_t index = 0;
    for (const ScriptSlot& slot : slots) {
      if (slot.name == name) break;
      ++index;
    }
    if (index == slots.size()) stop("no value for the slot", name);
    used[index] = true;
    out.append(script.substr(copied, at - copied));
    out += texts[index];
    // Copying resumes after the slot name: a slot at 10 with a 12-byte name resumes at 22.
    copied = at + name.size();
  });
  out.append(script.substr(copied));

  std::size_t index = 0;
  for (const ScriptSlot& slot : slots) {
    if (!used[index++]) stop("no slot for the value", slot.name);
  }
  return out;
}

}  // namespace ovix
