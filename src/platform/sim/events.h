#pragma once
// Events to pages, recorded.
#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/sim/loop.h"
#include "platform/sim/windows.h"

namespace ovix::platform::sim {

struct Emission {
  std::string label;  // empty: every window
  std::string event;
  std::string payload;
  friend bool operator==(const Emission&, const Emission&) = default;
};

// Every emission is recorded as it was made; `delivered` holds what reached each window's page
// after the program's listening rule was asked with the window's current origin.
class SimEvents final : public Events {
 public:
  SimEvents(SimLoop& loop, SimWindows& windows) : Events(loop), windows_(windows) {}
  const std::vector<Emission>& emitted() const { return emitted_; }
  // Per window, never with an empty label.
  const std::vector<Emission>& delivered() const { return delivered_; }
  void clear() {
    emitted_.clear();
    delivered_.clear();
  }
  void set_listening_rule(ListeningRule may_listen) { may_listen_ = std::move(may_listen); }

 protected:
  Status do_deliver(const std::string& label, const std::string& event, const std::string& payload) override;

 private:
  SimWindows& windows_;
  ListeningRule may_listen_;
  std::vector<Emission> emitted_;
  std::vector<Emission> delivered_;
};

}  // namespace ovix::platform::sim
