#include "platform/sim/services.h"

namespace ovix::platform::sim {

namespace fs = std::filesystem;

Status SimNotifications::show(const std::string& title, const std::optional<std::string>& body) {
  std::lock_guard lock(mutex_);
  if (failing_) return fail(*failing_);
  sent_.push_back({title, body});
  return ok_status();
}

std::vector<SentNotification> SimNotifications::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void SimOpener::record(OpenerCall call, OpenDone done) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    Status result = failing_ ? fail(*failing_) : ok_status();
    answer = [done = std::move(done), result = std::move(result)] { done(result); };
    if (holding_) {
      held_.push_back(std::move(answer));
      return;
    }
  }
  (void)loop_.post(std::move(answer));
}

void SimOpener::hold_answers(bool on) {
  std::lock_guard lock(mutex_);
  holding_ = on;
}

bool SimOpener::answer_held(std::size_t n) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    if (n >= held_.size()) return false;
    answer = std::move(held_[n]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  (void)loop_.post(std::move(answer));  // a loop that has shut down drops it
  return true;
}

void SimOpener::open_url(const std::string& url, OpenDone done) {
  record({OpenerCall::Kind::Url, url}, std::move(done));
}
void SimOpener::open_path(const fs::path& path, OpenDone done) {
  record({OpenerCall::Kind::Path, path.string()}, std::move(done));
}
void SimOpener::reveal_path(const fs::path& path, OpenDone done) {
  record({OpenerCall::Kind::Reveal, path.string()}, std::move(done));
}

std::vector<OpenerCall> SimOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Status SimAutostart::toggle(bool on) {
  const std::string call = on ? "enable" : "disable";
  if (failing_) {
    if (observer_) observer_(call + " (refused)");
    return fail(*failing_);
  }
  enabled_ = on;
  ++changes_;
  if (observer_) observer_(call);
  return ok_status();
}

Status SimAutostart::enable() { return toggle(true); }
Status SimAutostart::disable() { return toggle(false); }

Result<bool> SimAutostart::is_enabled() {
  if (failing_read_) return fail(*failing_read_);
  return enabled_;
}

}  // namespace ovix::platform::sim
