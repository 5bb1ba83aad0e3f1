#pragma once
// The program assembled on the sim as it runs, with the notch page and the overlay page sending
// their commands from the service origin, and replies collected from whatever thread sends them.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/shell_harness.h"

namespace ovix::overlay::testing {

using namespace std::chrono_literals;
using app::testing::ShellHarness;
using platform::CommandReply;

// Generous guard against a hang; nothing asserts on how long anything takes.
inline constexpr auto hang_guard = std::chrono::milliseconds(30'000);

struct JpegSize {
  int width = 0, height = 0;
  friend bool operator==(const JpegSize&, const JpegSize&) = default;
};

inline std::optional<JpegSize> jpeg_size(const std::vector<std::uint8_t>& bytes) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const int status = tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                                         &height, &subsampling, &colorspace);
  tjDestroy(handle);
  if (status != 0) return std::nullopt;
  return JpegSize{width, height};
}

inline platform::Monitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t width,
                                 std::uint32_t height, bool primary) {
  platform::Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {width, height};
  m.work_position = {x, y + 30};
  m.work_size = {width, height - 30};
  m.primary = primary;
  return m;
}

class CaptureScenario : public ::testing::Test {
 protected:
  // Set-up runs with the preferences stored before it.
  void start(const core::DesktopPrefs& prefs = core::default_desktop_prefs()) {
    h.store_prefs(prefs);
    ASSERT_TRUE(h.start());
  }
  void TearDown() override {
    // Ends the tasks and the flash timer before the platform goes.
    h.sim.shut_down();
  }

  // A command from the notch page or the overlay page, answered later; `tag` names its reply.
  void send(const std::string& label, const std::string& command, json::Json payload, const std::string& tag) {
    h.sim.invoke_async(label, command, std::move(payload), [this, tag](CommandReply r) {
      std::lock_guard lock(mutex_);
      replies_[tag] = std::move(r);
    });
  }
  void screenshot(const std::string& tag, json::Json payload = json::Json::object()) {
    send("notch", "notch_capture_screenshot", std::move(payload), tag);
  }
  void area_screenshot(const std::string& tag) { screenshot(tag, json::Json{{"mode", "area"}}); }

  bool replied(const std::string& tag) {
    std::lock_guard lock(mutex_);
    return replies_.count(tag) > 0;
  }
  // Pumps the main loop until the reply came.
  CommandReply reply(const std::string& tag) {
    EXPECT_TRUE(pump_until([&] { return replied(tag); })) << "no reply for " << tag;
    std::lock_guard lock(mutex_);
    auto it = replies_.find(tag);
    return it == replies_.end() ? CommandReply{CommandReply::Kind::ErrorText, "<no reply>", {}} : it->second;
  }
  std::string error_of(const std::string& tag) {
    auto r = reply(tag);
    return r.kind == CommandReply::Kind::ErrorText ? r.text : "<not an error>";
  }
  std::optional<JpegSize> jpeg_of(const std::string& tag) {
    auto r = reply(tag);
    if (r.kind != CommandReply::Kind::RawBody) {
      ADD_FAILURE() << tag << " replied " << r.text;
      return std::nullopt;
    }
    return jpeg_size(r.bytes);
  }

  // A page command that runs on the main thread: its reply is there when `invoke` returns.
  CommandReply overlay_command(const std::string& command, json::Json payload = json::Json::object()) {
    auto r = h.sim.invoke("overlay", command, std::move(payload));
    return r ? *r : CommandReply{CommandReply::Kind::ErrorText, "<no reply>", {}};
  }

  bool pump_until(const std::function<bool()>& done) { return h.sim.sim_loop().pump_until(done, hang_guard); }

  std::size_t count_emitted(const std::string& event) { return h.emitted(event).size(); }
  // Pumps until the overlay page has been told to start its n-th selection.
  void wait_for_selection(std::size_t n) {
    ASSERT_TRUE(pump_until([&] { return count_emitted("overlay:select") >= n; }));
  }

  platform::sim::SimWindow& window(const std::string& label) { return *h.sim.sim_windows().find(label); }
  std::vector<std::string> requests(const std::string& label) { return h.sim.sim_windows().request_log(label); }
  std::vector<bool> exclusion_requests(const std::string& label) {
    std::vector<bool> out;
    for (const auto& r : h.sim.sim_windows().requests()) {
      if (r.label != label) continue;
      if (auto* p = std::get_if<platform::request::SetContentProtected>(&r.request)) out.push_back(p->on);
    }
    return out;
  }

  ShellHarness h;

 private:
  std::mutex mutex_;
  std::map<std::string, CommandReply> replies_;
};

}  // namespace ovix::overlay::testing
