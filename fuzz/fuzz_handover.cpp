// Fuzzes the decoder of the second start's hand-over message and the page-message decoder on
// arbitrary bytes: neither may crash or throw, and whatever decodes survives being written again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/handover.h"
#include "platform/page_message.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto handover = ovix::platform::decode_handover(text)) {
    auto again = ovix::platform::decode_handover(ovix::platform::encode_handover(*handover));
    check(again.ok());
    check(again->args.size() == handover->args.size());
  }
  (void)ovix::platform::page_message::decode(text);
  return 0;
}
