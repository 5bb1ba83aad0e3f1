#pragma once
// A program assembled on the sim backend as `run` assembles it, with the embedded context, and a
// recording log sink.
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/prefs.h"
#include "app/run.h"
#include "base/log.h"
#include "config/url_rules.h"
#include "context/app_context.h"
#include "platform/sim/sim_platform.h"
#include "support/embedded_context.h"

namespace ovix::app::testing {

using ovix::testing::embedded_context;

class ShellHarness {
 public:
  ShellHarness() : app(sim, embedded_context(), embedded_context()->version_text()) {
    previous_sink_ = set_log_sink([this](const LogRecord& record) { logs.push_back(record); });
  }
  // Ends as the program does: the shutdown steps run while the platform is whole (a no-op when
  // the test already shut it down).
  ~ShellHarness() {
    sim.shut_down();
    set_log_sink(previous_sink_);
  }

  // Stores preferences as an earlier run would have left them.
  void store_prefs(const json::Json& value) {
    auto store = sim.stores().open("desktop-prefs.json");
    (*store)->set("prefs", value);
  }
  void store_prefs(const core::DesktopPrefs& prefs) { store_prefs(core::desktop_prefs_to_value(prefs)); }

  // Assembles the application and runs set-up with the ready event.
  Status start() {
    auto built = sim.build(make_app_wiring(app));
    if (!built) return fail(built.error());
    auto started = sim.start([this](const platform::RunEvent& event) { return on_run_event(app, event); });
    // With the notch, set-up started its two threads: they make their first pass now, then sleep
    // on the sim's clock until a test moves it.
    if (started && sim.sim_windows().find("notch")) settle_threads();
    return started;
  }

  // Runs what background threads ask of the main thread until they all sleep again.
  void settle_threads() {
    (void)sim.sim_loop().pump_until([this] { return sim.sim_clock().settled(2); }, std::chrono::seconds(60));
    sim.sim_loop().pump();
  }

  core::AppState& state() { return app.state(); }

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
  core::App app;
  std::vector<LogRecord> logs;

 private:
  LogSink previous_sink_;
};

// The service origin this build talks to, URLs under it, and origins that must not pass for it.
// Derived from the configured origin, so the scenarios hold for a local test service as well.
inline std::string service_origin() { return std::string(config::PRODUCTION_ORIGIN); }

// `path` starts with "/".
inline std::string service_url(std::string_view path) { return service_origin() + std::string(path); }

inline std::string origin_text(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port) {
  std::string out = std::string(scheme) + "://" + std::string(host);
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// Brings the window `label` to a page of `origin` unless it shows one already: the window loads
// the origin's root ("about:blank" for "null") as a new document, page-load events and all. The
// caller's origin of a page command is the window's page, so this is how a test picks it.
inline void show_page_of(ShellHarness& h, const std::string& label, const std::string& origin) {
  auto& windows = h.sim.sim_windows();
  if (windows.current_origin(label) == origin) return;
  windows.load_page(label, origin == "null" ? std::string("about:blank") : origin + "/");
}

// A page's command from a service page in the window `label`: a window on another page (main on
// the start page, say) first loads the service's home, as main does once the start page has
// connected. The reply, when one came.
inline std::optional<platform::CommandReply> invoke_from_service(
    ShellHarness& h, const std::string& label, const std::string& command,
    platform::CommandPayload payload = json::Json::object()) {
  show_page_of(h, label, service_origin());
  return h.sim.invoke(label, command, std::move(payload));
}

// The service's host and port under the other of http and https.
inline std::string service_host_over_other_scheme() {
  const auto& service = config::production_origin_url();
  return origin_text(service.scheme() == "https" ? "http" : "https", service.hostname(), service.port());
}

// The service's host on a port it does not use.
inline std::string service_host_on_other_port() {
  const auto& service = config::production_origin_url();
  const std::uint16_t other = service.port_or_default() == 8443 ? 8444 : 8443;
  return origin_text(service.scheme(), service.hostname(), other);
}

// A host that starts with the service's host name but belongs to someone else.
inline std::string look_alike_service_origin() {
  const auto& service = config::production_origin_url();
  return origin_text(service.scheme(), service.hostname() + ".evil.example", service.port());
}

// The service origin itself, written with an upper-case host and its port spelled out.
inline std::string service_origin_spelled_out() {
  const auto& service = config::production_origin_url();
  std::string host = service.hostname();
  for (auto& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return origin_text(service.scheme(), host, service.port_or_default());
}

inline core::DesktopPrefs prefs_with_minimize_to_tray(bool on) {
  auto prefs = core::default_desktop_prefs();
  prefs.minimize_to_tray = on;
  return prefs;
}

// The user saves preferences while the program runs: the service page in main sends
// `set_desktop_prefs`. The reply's text, or "no reply".
inline std::string save_prefs_from_main(ShellHarness& h, const core::DesktopPrefs& prefs) {
  auto reply =
      invoke_from_service(h, "main", "set_desktop_prefs", json::Json{{"prefs", core::desktop_prefs_to_value(prefs)}});
  return reply ? reply->text : "no reply";
}

}  // namespace ovix::app::testing
