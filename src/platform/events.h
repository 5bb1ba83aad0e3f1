#pragma once
// Events: to the pages (all windows or one label) and between parts of the program
// ("deep-link://new-url"). Payloads are JSON text ("null" for none).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
  // unless made on the main thread.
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

}  // namespace ovix::platform
