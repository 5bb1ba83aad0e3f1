/*
 * Simulated notification, opener and launch-at-login services for tests. The notification and
 * opener sims record each request under their mutex, then either post the completion callback to
 * the event loop or, while holding is on, park it in a list that a test releases by index with
 * `answer_held`. A failure text set with `fail_with` turns later answers into that failure.
 * Autostart answers synchronously, keeping an enabled flag and a change count and telling an
 * optional observer of each attempt.
 */
#include "platform/sim/services.h"

namespace ovix::platform::sim {

namespace fs = std::filesystem;

void SimNotifications::show(Notification notification, NotifyDone done) {
  // Success unless a failure is set; a held notification never reads `failing_`, because its
  // result is whatever `answer_held` is given later.
  Status result = ok_status();
  {
    std::lock_guard lock(mutex_);
    // Recorded before the hold check, so `sent()` also lists notifications whose answer is still
    // held.
    sent_.push_back(std::move(notification));
    if (holding_) {
      held_.push_back(std::move(done));
      return;
    }
    if (failing_) result = fail(*failing_);
  }
  (void)loop_.post([done = std::move(done), result = std::move(result)] { done(result); });
}

// Discards every held callback without calling it. The swap empties `held_` under the lock, so the
// callbacks are destroyed only after it is released.
void SimNotifications::drop_pending() {
  std::vector<NotifyDone> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(held_);
  }
  // Out of the lock: what a dropped `done` holds may say so as it goes.
  dropped.clear();
}

std::vector<Notification> SimNotifications::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void SimNotifications::hold_answers(bool on) {
  std::lock_guard lock(mutex_);
  holding_ = on;
}

// Erasing shifts the later answers down. For example, with held [a, b, c], `answer_held(1, r)`
// posts b and leaves [a, c], so the same index then names c.
bool SimNotifications::answer_held(std::size_t n, Status result) {
  NotifyDone done;
  {
    std::lock_guard lock(mutex_);
    if (n >= held_.size()) return false;
    done = std::move(held_[n]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // A loop that has shut down drops it.
  (void)loop_.post([done = std::move(done), result = std::move(result)] { done(result); });
  return true;
}

std::size_t SimNotifications::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void SimOpener::record(OpenerCall call, OpenDone done) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // The outcome is fixed when the call is recorded, so a `fail_with` made while an answer is
    // held does not change that answer.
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
  // A refused call leaves `enabled_` and `changes_` as they were; the observer still hears it,
  // marked " (refused)".
  const std::string call = on ? "enable" : "disable";
  if (failing_) {
    if (observer_) observer_(call + " (refused)");
    return fail(*failing_);
  }
  enabled_ = on;
  // Counts each successful call, including enabling something already enabled.
  ++changes_;
  if (observer_) observer_(call);
  return ok_status();
}

Status SimAutostart::enable() { return toggle(true); }
Status SimAutostart::disable() { return toggle(false); }

Result<bool> SimAutostart::is_enabled() {
  // Read failure is independent of `failing_`, so state can still change while reads fail.
  if (failing_read_) return fail(*failing_read_);
  return enabled_;
}

}  // namespace ovix::platform::sim
