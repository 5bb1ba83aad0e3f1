#pragma once
// Notifications, the opener, launch at login and start-up links, recorded.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/event_loop.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/single_instance.h"

namespace ovix::platform::sim {

// As on the desktop, the service's answer comes later: it is posted to the loop, so a caller that
// answered before hearing it is caught.
class SimNotifications final : public Notifications {
 public:
  explicit SimNotifications(EventLoop& loop) : loop_(loop) {}
  void show(Notification notification, NotifyDone done) override;
  void drop_pending() override;
  // Every notification handed to the service, in order, those still waiting for their answer too.
  std::vector<Notification> sent() const;
  void fail_with(std::string error) { failing_ = std::move(error); }
  // While on, each notification waits for its answer, as one the service has not answered yet
  // does, until the test gives it with `answer_held`.
  void hold_answers(bool on);
  // Posts the answer of the `n`th notification still waiting (0: the oldest): `result`, success
  // or the service's failure. False when there is none.
  bool answer_held(std::size_t n, Status result);
  std::size_t held() const;

 private:
  EventLoop& loop_;
  mutable std::mutex mutex_;
  std::vector<Notification> sent_;
  std::optional<std::string> failing_;
  bool holding_ = false;
  std::vector<NotifyDone> held_;
};

struct OpenerCall {
  enum class Kind { Url, Path, Reveal };
  Kind kind;
  std::string target;
  friend bool operator==(const OpenerCall&, const OpenerCall&) = default;
};

// As on the desktop, the result comes later: it is posted to the loop, so a caller that answered
// before hearing it is caught.
class SimOpener final : public Opener {
 public:
  explicit SimOpener(EventLoop& loop) : loop_(loop) {}
  void open_url(const std::string& url, OpenDone done) override;
  void open_path(const std::filesystem::path& path, OpenDone done) override;
  void reveal_path(const std::filesystem::path& path, OpenDone done) override;
  std::vector<OpenerCall> calls() const;
  void fail_with(std::string error) { failing_ = std::move(error); }
  // While on, each answer waits, as one from an opener that keeps running a while does, until
  // the test lets it go with `answer_held`.
  void hold_answers(bool on);
  // Posts the `n`th answer still held (0: the oldest) to the loop; false when there is none.
  bool answer_held(std::size_t n = 0);

 private:
  using Answer = std::function<void()>;
  void record(OpenerCall call, OpenDone done);
  EventLoop& loop_;
  mutable std::mutex mutex_;
  std::vector<OpenerCall> calls_;
  std::optional<std::string> failing_;
  bool holding_ = false;
  std::vector<Answer> held_;
};

class SimAutostart final : public Autostart {
 public:
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;
  // Every enable and disable fails with `error` from now on; `fail_reading_with` makes
  // `is_enabled` fail as well.
  void fail_with(std::string error) { failing_ = std::move(error); }
  void fail_reading_with(std::string error) { failing_read_ = std::move(error); }
  bool enabled() const { return enabled_; }
  std::size_t changes() const { return changes_; }
  // Hears every enable and disable as it is made ("enable", "disable", with " (refused)" when it
  // failed), for tests that follow the order of calls across facilities.
  void set_call_observer(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

 private:
  Status toggle(bool on);
  bool enabled_ = false;
  std::size_t changes_ = 0;
  std::optional<std::string> failing_;
  std::optional<std::string> failing_read_;
  std::function<void(const std::string&)> observer_;
};

class SimDeepLinks final : public DeepLinks {
 public:
  Result<std::vector<std::string>> startup_urls() override {
    if (failing_) return fail(*failing_);
    return urls_;
  }
  void set_startup_urls(std::vector<std::string> urls) { urls_ = std::move(urls); }
  void fail_with(std::string error) { failing_ = std::move(error); }

 private:
  std::vector<std::string> urls_;
  std::optional<std::string> failing_;
};

}  // namespace ovix::platform::sim
