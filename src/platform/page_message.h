#pragma once
// The envelope of the messages between a page's bridge script and the program, decoded into
// typed values and encoded back, with no engine in sight.
//
// From the page, one JSON object per message, its kind under "k":
//   {"k":"ready"}                                   the bridge is up: queued events may go
//   {"k":"probe","id":N}                            is command N still being worked on?
//   {"k":"drag"}                                    a press on a marked drag region
//   {"k":"cmd","id":N,"cmd":"name","args":"JSON"}   a command with JSON arguments (as text)
//   {"k":"cmd","id":N,"cmd":"name","bytes":"B64"}   a command with raw bytes (base64)
// Back to the page: a command's reply is a string, "j" + JSON text or "b" + base64 bytes, or an
// error whose message is the error text; events are handed to the bridge's event function.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/commands.h"

namespace ovix::platform::page_message {

struct Ready {
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Probe {
  std::int64_t id = 0;
  friend bool operator==(const Probe&, const Probe&) = default;
};
struct Drag {
  friend bool operator==(const Drag&, const Drag&) = default;
};
struct Command {
  std::int64_t id = 0;
  std::string name;
  CommandPayload payload = json::Json::object();
  friend bool operator==(const Command&, const Command&) = default;
};

using Message = std::variant<Ready, Probe, Drag, Command>;

// One message's JSON text as the engine hands it over. Anything else than the shapes above fails
// with the text the page's call is rejected with.
Result<Message> decode(std::string_view json_text);

// A command's reply as the bridge takes it.
struct EncodedReply {
  bool is_error = false;
  std::string text;  // the string value, or the error message
  friend bool operator==(const EncodedReply&, const EncodedReply&) = default;
};
EncodedReply encode_reply(const CommandReply& reply);

// The script, run in the bridge's world, that hands one event to the page if the page still shows
// a document of `origin` (the one the event was cleared for).
std::string event_script(std::string_view event, std::string_view payload_json, std::string_view origin);

}  // namespace ovix::platform::page_message
