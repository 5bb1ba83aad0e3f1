/*
 * Every Responder copy shares one Slot: an atomic flag, swapped on the first reply, keeps later
 * replies out, and the Slot's destructor sends an error if no reply came.
 */
#include "platform/commands.h"

#include <atomic>
#include <mutex>

#include "base/format.h"

namespace ovix::platform {

struct Responder::Slot {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  ~Slot() {
    // The fallback is sent only for an unanswered slot that has a deliver function; for a command
    // named save it reads "command save ended without a reply".
    if (!answered.exchange(true) && deliver) {
      deliver(
          CommandReply{CommandReply::Kind::ErrorText, ovix::format("command {} ended without a reply", command), {}});
    }
  }
};

Responder::Responder(std::string command, Deliver deliver) : slot_(std::make_shared<Slot>()) {
  slot_->command = std::move(command);
  slot_->deliver = std::move(deliver);
}

bool Responder::send(CommandReply reply) const {
  // A default-constructed Responder has no slot, so each reply through it returns false.
  if (!slot_ || slot_->answered.exchange(true)) return false;
  if (slot_->deliver) slot_->deliver(std::move(reply));
  return true;
}

bool Responder::resolve_json(std::string json_text) const {
  return send(CommandReply{CommandReply::Kind::JsonBody, std::move(json_text), {}});
}

bool Responder::resolve_bytes(Bytes bytes) const {
  return send(CommandReply{CommandReply::Kind::RawBody, {}, std::move(bytes)});
}

bool Responder::reject(std::string error_text) const {
  return send(CommandReply{CommandReply::Kind::ErrorText, std::move(error_text), {}});
}

bool Responder::answered() const { return slot_ && slot_->answered.load(); }

}  // namespace ovix::platform
