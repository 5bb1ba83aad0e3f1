/*
 * A call made on the main thread reaches the backend at once; a call from another thread posts a
 * task, so page events keep their order with window requests. Program-side listeners sit in a
 * mutex-guarded map keyed by rising ids, so they run in the order they were added.
 */
#include "platform/events.h"

namespace ovix::platform {

Status Events::emit_to_all(const std::string& event, std::string payload_json) {
  if (loop_.is_main_thread()) return do_deliver("", event, payload_json);
  return loop_.post([this, event, payload = std::move(payload_json)] { (void)do_deliver("", event, payload); });
}

Status Events::emit_to(const std::string& label, const std::string& event, std::string payload_json) {
  // An empty label is refused here because do_deliver would read it as every window.
  if (label.empty()) return fail("an event needs a window label");
  if (loop_.is_main_thread()) return do_deliver(label, event, payload_json);
  return loop_.post(
      [this, label, event, payload = std::move(payload_json)] { (void)do_deliver(label, event, payload); });
}

std::uint64_t Events::listen_app(const std::string& event, AppEventHandler handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  app_listeners_.emplace(id, std::make_pair(event, std::move(handler)));
  return id;
}

void Events::unlisten_app(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  app_listeners_.erase(id);
}

Status Events::emit_app(const std::string& event, std::string payload_json) {
  if (loop_.is_main_thread()) {
    run_app_listeners(event, payload_json);
    return ok_status();
  }
  return loop_.post([this, event, payload = std::move(payload_json)] { run_app_listeners(event, payload); });
}

void Events::run_app_listeners(const std::string& event, const std::string& payload_json) {
  // The matching handlers are copied under the lock, so a listener removed during the run still
  // hears this event.
  std::vector<AppEventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : app_listeners_) {
      if (entry.first == event) handlers.push_back(entry.second);
    }
  }
  // Called without the lock so a listener may add or remove listeners.
  for (auto& h : handlers) h(payload_json);
}

bool page_may_hear(const ListeningRule& rule, const std::string& label, const std::string& origin) {
  return rule && rule(label, origin);
}

void hold_event(std::deque<HeldEvent>& held, HeldEvent event) {
  while (held.size() >= kMaxHeldEvents) held.pop_front();
  held.push_back(std::move(event));
}

}  // namespace ovix::platform
