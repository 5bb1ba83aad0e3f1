#pragma once
// The command channel from pages to the program: a request, and exactly one reply to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace ovix::platform {

// Who sent a command, as the backend knows it: the label from its own window registry and the
// origin from the engine, never from the page's message.
struct CommandCaller {
  std::string window_label;
  std::string webview_label;
  std::string origin;  // serialised origin, e.g. "https://ovix.app" or "ovix-app://localhost"
};

using Bytes = std::vector<std::uint8_t>;
using CommandPayload = std::variant<json::Json, Bytes>;

struct CommandRequest {
  std::string name;
  CommandPayload payload = json::Json::object();
  CommandCaller caller;
};

struct CommandReply {
  enum class Kind { JsonBody, RawBody, ErrorText };
  Kind kind = Kind::JsonBody;
  std::string text;  // JSON text, or the error text
  Bytes bytes;
};

// The reply end of one request. Copies share one slot: the first reply wins and later ones are
// dropped, so a page never gets two answers. When the last copy goes away unanswered the page is
// told so rather than left waiting.
class Responder {
 public:
  using Deliver = std::function<void(CommandReply)>;

  Responder() = default;
  Responder(std::string command, Deliver deliver);

  // Each returns false when the request was already answered.
  bool resolve_json(std::string json_text) const;
  bool resolve_bytes(Bytes bytes) const;
  bool reject(std::string error_text) const;

  bool answered() const;

 private:
  struct Slot;
  bool send(CommandReply reply) const;
  std::shared_ptr<Slot> slot_;
};

// Where the backend hands every command a page sends (on the main thread).
using CommandSink = std::function<void(CommandRequest, Responder)>;

}  // namespace ovix::platform
