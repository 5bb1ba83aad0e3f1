#pragma once
// A program assembled on the sim backend as `run` assembles it, with the embedded context, and a
// recording log sink.
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/prefs.h"
#include "app/run.h"
#include "base/log.h"
#include "context/app_context.h"
#include "platform/sim/sim_platform.h"

namespace ovix::app::testing {

inline std::shared_ptr<const AppContext> embedded_context() {
  static const std::shared_ptr<const AppContext> context = [] {
    auto built = build_app_context(embedded_page_assets());
    if (!built) throw std::runtime_error(built.error());
    return std::make_shared<const AppContext>(std::move(built).value());
  }();
  return context;
}

class ShellHarness {
 public:
  ShellHarness() : app(sim, embedded_context(), embedded_context()->version_text()) {
    previous_sink_ = set_log_sink([this](const LogRecord& record) { logs.push_back(record); });
  }
  ~ShellHarness() { set_log_sink(previous_sink_); }

  // Stores preferences as an earlier run would have left them.
  void store_prefs(const json::Json& value) {
    auto store = sim.stores().open("desktop-prefs.json");
    (*store)->set("prefs", value);
  }
  void store_prefs(const DesktopPrefs& prefs) { store_prefs(desktop_prefs_to_value(prefs)); }

  // Assembles the application and runs set-up with the ready event.
  Status start() {
    auto built = sim.build(make_app_wiring(app));
    if (!built) return fail(built.error());
    return sim.start([this](const platform::RunEvent& event) { return on_run_event(app, event); });
  }

  AppState& state() { return app.state(); }

  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    for (const auto& record : logs) out.push_back(record.message);
    return out;
  }

  // Emissions of one event name, in order.
  std::vector<platform::sim::Emission> emitted(const std::string& event) {
    std::vector<platform::sim::Emission> out;
    for (const auto& e : sim.sim_events().emitted()) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }

  platform::sim::SimPlatform sim;
  App app;
  std::vector<LogRecord> logs;

 private:
  LogSink previous_sink_;
};

inline DesktopPrefs prefs_with_minimize_to_tray(bool on) {
  auto prefs = default_desktop_prefs();
  prefs.minimize_to_tray = on;
  return prefs;
}

}  // namespace ovix::app::testing
