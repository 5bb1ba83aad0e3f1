#pragma once
// Events: to the pages (all windows or one label) and between parts of the program
// ("deep-link://new-url"). Payloads are JSON text ("null" for none).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/event_loop.h"

namespace ovix::platform {

using AppEventHandler = std::function<void(const std::string& payload_json)>;

class Events {
 public:
  explicit Events(EventLoop& loop) : loop_(loop) {}
  virtual ~Events() = default;

  // To the pages. Posted to the event loop (so they keep their order with window requests)
  // unless made on the main thread. A page has handled every command reply it was sent before an
  // event by the time it hears that event.
  Status emit_to_all(const std::string& event, std::string payload_json = "null");
  Status emit_to(const std::string& label, const std::string& event, std::string payload_json = "null");

  // Program-side listeners, called on the main thread in the order they were added.
  std::uint64_t listen_app(const std::string& event, AppEventHandler handler);
  void unlisten_app(std::uint64_t id);
  // Delivers an event to the program-side listeners (on the main thread).
  Status emit_app(const std::string& event, std::string payload_json);

 protected:
  // Backend hook, main thread: hand the event to the page(s); an empty label means every window.
  virtual Status do_deliver(const std::string& label, const std::string& event, const std::string& payload_json) = 0;

 private:
  void run_app_listeners(const std::string& event, const std::string& payload_json);

  EventLoop& loop_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::pair<std::string, AppEventHandler>> app_listeners_;
};

// The program's rule for which windows' pages hear events, given the origin of the document the
// window shows.
using ListeningRule = std::function<bool(const std::string& label, const std::string& origin)>;

// The gate of every backend, asked when an event reaches a page rather than when it was emitted:
// the document shown by then, with its origin, is the one that would hear it. No rule, no event.
bool page_may_hear(const ListeningRule& rule, const std::string& label, const std::string& origin);

// An event and its JSON payload waiting for a page whose bridge is not ready yet.
using HeldEvent = std::pair<std::string, std::string>;
// A page that never gets a bridge must not grow its queue forever.
inline constexpr std::size_t kMaxHeldEvents = 1000;
// Adds `event` to the events held for one page, oldest first; past `kMaxHeldEvents` the oldest goes.
void hold_event(std::deque<HeldEvent>& held, HeldEvent event);

}  // namespace ovix::platform
