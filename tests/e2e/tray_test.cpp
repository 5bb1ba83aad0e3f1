// The tray icon on a plain X display, with and without a tray host beside the program: closing the
// main window hides it to the tray only while a host shows the icon; otherwise the close ends the
// program as the tray's Quit does, so no process is left with nothing on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartPageLoaded =
    "location.href.startsWith('ovix-app://localhost/') && document.readyState === 'complete'";

// The test helper tray host on the session's display, from start to stop.
class TrayHost {
 public:
  explicit TrayHost(const Session& session)
      : log_(session.root() / ("tray-host-" + std::to_string(counter_++) + ".log")),
        child_(spawn({OVIX_E2E_TRAY_HOST}, {"DISPLAY=" + session.display()}, log_)) {}
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;
  ~TrayHost() { child_.stop(); }

  bool ready() {
    return eventually([this] { return has_line("ready"); }, 15s);
  }
  bool docked_an_icon() {
    return eventually([this] { return has_line("docked "); });
  }
  // Ends as a panel does: the icons it held go back to the root window.
  void stop() { child_.stop(); }
  std::string log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  bool has_line(const std::string& start) const {
    const auto text = "\n" + log();
    return text.find("\n" + start) != std::string::npos;
  }

  static inline int counter_ = 0;
  std::filesystem::path log_;
  Child child_;
};

// Whether the program says a tray host shows its icon.
bool tray_shown(Session& s) {
  const auto answer = s.request({{"op", "tray_shown"}});
  return answer.value("ok", false) && answer.value("value", false);
}

// Waits until main exists and is (or is not) visible; false when it is gone or never got there.
bool main_visible(Session& s, bool visible) {
  bool exists = true;
  const bool reached = eventually([&] {
    const auto main = s.window("main");
    exists = main.has_value();
    return !exists || main->value("visible", !visible) == visible;
  });
  return reached && exists;
}

// The windows' places the orderly shutdown saved, as the file the program wrote.
Json saved_window_places(const Session& s) {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator(s.root() / "data", ec)) {
    const auto file = dir.path() / ".window-state.json";
    if (std::filesystem::exists(file)) {
      std::ifstream in(file);
      return Json::parse(in, nullptr, false);
    }
  }
  return nullptr;
}

// Closes main while no host shows the icon: the program ends with 0 through the orderly shutdown,
// which saves the main window's place on its way.
void closing_main_quits(Session& s) {
  ASSERT_TRUE(saved_window_places(s).is_null());
  ASSERT_TRUE(s.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  EXPECT_EQ(s.program().wait(60s), 0) << s.program_log();
  const auto places = saved_window_places(s);
  EXPECT_TRUE(places.is_object() && places.contains("main")) << places.dump();
}

// Closes main while a host shows the icon: main is hidden, and the program that brings it back from
// the tray menu is still there.
void closing_main_hides_it(Session& s) {
  ASSERT_TRUE(s.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  ASSERT_TRUE(main_visible(s, false)) << "main was destroyed or stayed visible\n" << s.program_log();
  ASSERT_TRUE(s.request({{"op", "tray"}, {"item", "tray-show"}}).value("ok", false));
  EXPECT_TRUE(main_visible(s, true)) << s.program_log();
  EXPECT_FALSE(s.program().wait(0ms)) << "the program ended\n" << s.program_log();
}

TEST(TrayHostOnTheDisplay, WithAHostFromTheStartClosingMainHidesItToTheTray) {
  std::unique_ptr<TrayHost> host;
  bool host_ready = false;
  Session::Options options;
  options.before_program = [&](Session& s) {
    host = std::make_unique<TrayHost>(s);
    host_ready = host->ready();
  };
  Session s(options);
  ASSERT_TRUE(host_ready) << host->log();
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  ASSERT_TRUE(host->docked_an_icon()) << host->log();
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << "the program never saw its icon embedded\n"
                                                         << s.program_log();
  closing_main_hides_it(s);
}

TEST(TrayHostOnTheDisplay, WithoutAHostClosingMainEndsTheProgramAsTheTraysQuitDoes) {
  Session s(Session::Options{});
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  EXPECT_FALSE(tray_shown(s));
  closing_main_quits(s);
}

// A panel that starts after the program, and one that ends while it runs: the close asks at that
// moment whether the icon is shown.
TEST(TrayHostOnTheDisplay, AHostThatComesAndGoesDecidesEachClose) {
  Session s(Session::Options{});
  ASSERT_TRUE(s.wait_for("main", kStartPageLoaded)) << "the start page did not load";
  ASSERT_FALSE(tray_shown(s));

  TrayHost host(s);
  ASSERT_TRUE(host.ready()) << host.log();
  ASSERT_TRUE(host.docked_an_icon()) << host.log();
  ASSERT_TRUE(eventually([&] { return tray_shown(s); })) << "the program never saw its icon embedded\n"
                                                         << s.program_log();
  closing_main_hides_it(s);

  host.stop();
  ASSERT_TRUE(eventually([&] { return !tray_shown(s); })) << "the program still sees its icon\n" << s.program_log();
  closing_main_quits(s);
}

}  // namespace
}  // namespace ovix::e2e
