/*
 * Turns a Handover into a JSON object and back, with the decoder checking each field's type and
 * failing with a sentence instead of throwing.
 */
#include "platform/handover.h"

#include "base/json.h"

namespace ovix::platform {

std::string encode_handover(const Handover& handover) {
  json::Json message = {{"args", handover.args}, {"cwd", handover.cwd.string()}};
  return json::dump(message);
}

Result<Handover> decode_handover(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return fail("the hand-over message is not JSON");
  if (!parsed->is_object()) return fail("the hand-over message is not an object");
  const auto& message = *parsed;
  Handover out;
  auto args = message.find("args");
  // A missing or non-array args fails, and a single non-string entry fails the whole message.
  if (args == message.end() || !args->is_array()) return fail("the hand-over message has no argument list");
  for (const auto& arg : *args) {
    if (!arg.is_string()) return fail("an argument of the hand-over message is not text");
    out.args.push_back(arg.get<std::string>());
  }
  // When cwd is missing, the struct's default of "/" stays.
  if (auto cwd = message.find("cwd"); cwd != message.end()) {
    if (!cwd->is_string()) return fail("the hand-over message's working folder is not text");
    out.cwd = cwd->get<std::string>();
  }
  return out;
}

}  // namespace ovix::platform
