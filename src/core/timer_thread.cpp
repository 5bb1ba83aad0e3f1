#include "core/timer_thread.h"

#include <algorithm>
#include <chrono>

#include "base/thread.h"

namespace ovix::core {
namespace {

// A clock that tests move by hand does not wake anyone, so a waiting timer reads it again at
// least this often; with the system clock the wait ends on the instant itself.
constexpr auto clock_reread = std::chrono::milliseconds(20);

}  // namespace

Result<std::thread> TimerThread::start_system_thread(std::function<void()> body) {
  return start_thread(std::move(body));
}

TimerThread::TimerThread(platform::Clock& clock, ThreadStarter starter) : clock_(clock), starter_(std::move(starter)) {}

TimerThread::~TimerThread() { stop(); }

Status TimerThread::schedule(platform::Instant at, std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  if (stopped_) return fail("the timer has stopped");
  if (!thread_.joinable()) {
    auto started = starter_([this] { run(); });
    if (!started) return fail(started.error());
    thread_ = std::move(started).value();
  }
  Entry entry{at, next_order_++, std::move(fn)};
  const auto place = std::upper_bound(entries_.begin(), entries_.end(), entry, [](const Entry& a, const Entry& b) {
    return a.at != b.at ? a.at < b.at : a.order < b.order;
  });
  entries_.insert(place, std::move(entry));
  lock.unlock();
  changed_.notify_all();
  return ok_status();
}

void TimerThread::stop() {
  std::thread joining;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    entries_.clear();
    joining = std::move(thread_);
  }
  changed_.notify_all();
  if (joining.joinable() && joining.get_id() != std::this_thread::get_id()) joining.join();
  if (joining.joinable()) joining.detach();  // stopped from one of its own callbacks
}

std::size_t TimerThread::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void TimerThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (entries_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto now = clock_.now();
    if (entries_.front().at <= now) {
      auto fn = std::move(entries_.front().fn);
      entries_.erase(entries_.begin());
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    changed_.wait_for(lock, std::min<platform::Duration>(entries_.front().at - now, clock_reread));
  }
}

}  // namespace ovix::core
