#pragma once
// The message a second start of the program hands the running instance: its arguments (program
// path first) and working folder, as one JSON object {"args":[text,...],"cwd":text}.
//
// Any local process of the user may write to the running instance's socket, so the decoder
// takes nothing on trust: every field is checked for its type and a malformed message is a
// failure, never an exception.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovix::platform {

struct Handover {
  std::vector<std::string> args;
  std::filesystem::path cwd = "/";  // "/" when the message names none
  friend bool operator==(const Handover&, const Handover&) = default;
};

std::string encode_handover(const Handover& handover);
Result<Handover> decode_handover(std::string_view text);

}  // namespace ovix::platform
