/*
 * Decodes the bridge's JSON envelopes into typed messages, and encodes command replies and event
 * scripts for the page. decode reads the kind under "k", passes "probe" to read_id, and passes
 * "cmd" to read_command, which reads the id, name and payload in turn; any bad shape becomes a
 * failure.
 */
#include "platform/page_message.h"

#include <limits>

#include "base/crypto.h"
#include "base/format.h"

namespace ovix::platform::page_message {

namespace {

constexpr const char* kMalformed = "malformed message";

// A call id is a whole number the bridge counted; a page that forges the envelope gets a
// refusal, never a guess.
Result<std::int64_t> read_id(const json::Json& message) {
  auto it = message.find("id");
  if (it == message.end()) return fail(ovix::format("{}: no id", kMalformed));
  // Only integers pass: 7 passes, while 7.5 or "7" fail, and negative ids pass. An unsigned value
  // above the int64 maximum, such as 2^63, is refused rather than wrapped to a negative number.
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return fail(ovix::format("{}: the id is out of range", kMalformed));
    }
    return it->get<std::int64_t>();
  }
  return fail(ovix::format("{}: the id is not a whole number", kMalformed));
}

Result<CommandPayload> read_payload(const json::Json& message) {
  // When "bytes" is present it wins, and any "args" is ignored.
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_string()) return fail(ovix::format("{}: the bytes are not text", kMalformed));
    auto decoded = base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return fail("the command's bytes are not base64");
    return CommandPayload(std::move(decoded).value());
  }
  auto args = message.find("args");
  // A command with neither field gets an empty JSON object as its arguments.
  if (args == message.end()) return CommandPayload(json::Json::object());
  if (!args->is_string()) return fail(ovix::format("{}: the arguments are not text", kMalformed));
  // Arguments arrive as JSON inside a JSON string, so they are parsed a second time here.
  auto parsed = json::parse(args->get_ref<const std::string&>());
  if (!parsed) return fail("the command's arguments are not JSON");
  return CommandPayload(std::move(parsed).value());
}

Result<Message> read_command(const json::Json& message) {
  auto id = read_id(message);
  if (!id) return fail(id.error());
  auto name = message.find("cmd");
  if (name == message.end() || !name->is_string()) return fail(ovix::format("{}: no command name", kMalformed));
  auto payload = read_payload(message);
  if (!payload) return fail(payload.error());
  return Message(Command{*id, name->get<std::string>(), std::move(payload).value()});
}

}  // namespace

Result<Message> decode(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed || !parsed->is_object()) return fail(kMalformed);
  const auto& message = *parsed;
  auto kind = message.find("k");
  if (kind == message.end() || !kind->is_string()) return fail(kMalformed);
  const auto& k = kind->get_ref<const std::string&>();
  // Ready and drag carry nothing more, so any extra fields are ignored.
  if (k == "ready") return Message(Ready{});
  if (k == "drag") return Message(Drag{});
  if (k == "probe") {
    auto id = read_id(message);
    if (!id) return fail(id.error());
    return Message(Probe{*id});
  }
  if (k == "cmd") return read_command(message);
  return fail("unknown message");
}

EncodedReply encode_reply(const CommandReply& reply) {
  switch (reply.kind) {
    // An empty body is sent as "jnull", so the page never gets a bare "j".
    case CommandReply::Kind::JsonBody: return {false, "j" + (reply.text.empty() ? std::string("null") : reply.text)};
    case CommandReply::Kind::RawBody:
      // Bytes do not cross the engine's message channel as bytes: they travel as base64 text and
      // the page API turns them back into an ArrayBuffer.
      return {false, "b" + base64_encode(reply.bytes)};
    case CommandReply::Kind::ErrorText: return {true, reply.text};
  }
  // Reached only for a kind value outside the enumerators, which the switch does not cover.
  return {true, "the program sent a reply of no known kind"};
}

std::string event_script(std::string_view event, std::string_view payload_json, std::string_view origin) {
  // Each argument becomes a JavaScript string literal, so the payload reaches the bridge as JSON
  // text to parse rather than as an object; the && skips the call when the bridge is absent.
  return ovix::format("window.__ovixBridge && window.__ovixBridge.event({}, {}, {});", json::quote(event),
                      json::quote(payload_json), json::quote(origin));
}

}  // namespace ovix::platform::page_message
