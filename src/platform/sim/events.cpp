/*
 * Records every emission, then adds a delivery for the named window, or for each window when the
 * label is empty, if it exists and the listening rule admits its current origin.
 */
#include "platform/sim/events.h"

namespace ovix::platform::sim {

Status SimEvents::do_deliver(const std::string& label, const std::string& event, const std::string& payload) {
  emitted_.push_back({label, event, payload});
  const auto targets = label.empty() ? windows_.labels() : std::vector<std::string>{label};
  for (const auto& target : targets) {
    if (!windows_.find(target)) continue;
    if (page_may_hear(may_listen_, target, windows_.current_origin(target)))
      delivered_.push_back({target, event, payload});
  }
  return ok_status();
}

}  // namespace ovix::platform::sim
