#pragma once
// Notifications, the opener, launch at login and start-up links, recorded.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/single_instance.h"

namespace ovix::platform::sim {

struct SentNotification {
  std::string title;
  std::optional<std::string> body;
};

class SimNotifications final : public Notifications {
 public:
  Status show(const std::string& title, const std::optional<std::string>& body) override;
  std::vector<SentNotification> sent() const;
  void fail_with(std::string error) { failing_ = std::move(error); }

 private:
  mutable std::mutex mutex_;
  std::vector<SentNotification> sent_;
  std::optional<std::string> failing_;
};

struct OpenerCall {
  enum class Kind { Url, Path, Reveal };
  Kind kind;
  std::string target;
  friend bool operator==(const OpenerCall&, const OpenerCall&) = default;
};

class SimOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_path(const std::filesystem::path& path) override;
  std::vector<OpenerCall> calls() const;
  void fail_with(std::string error) { failing_ = std::move(error); }

 private:
  Status record(OpenerCall call);
  mutable std::mutex mutex_;
  std::vector<OpenerCall> calls_;
  std::optional<std::string> failing_;
};

class SimAutostart final : public Autostart {
 public:
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override { return enabled_; }
  void fail_with(std::string error) { failing_ = std::move(error); }
  std::size_t changes() const { return changes_; }

 private:
  bool enabled_ = false;
  std::size_t changes_ = 0;
  std::optional<std::string> failing_;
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
