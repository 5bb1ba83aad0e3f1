// What one page command costs on the main thread before and after its body: the permission gate,
// the dispatcher's matching and argument reading, and the reply writing. The request is copied in
// each iteration (the dispatcher consumes it); BM_CopyRequest measures that copy alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/app.h"
#include "core/prefs.h"
#include "core/state.h"
#include "commands/dispatcher.h"
#include "config/url_rules.h"
#include "context/app_context.h"
#include "context/command_access.h"
#include "context/page_assets.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace ovix;

struct Bench {
  platform::sim::SimPlatform platform;
  std::shared_ptr<AppContext> context = std::make_shared<AppContext>(build_app_context(embedded_page_assets()).value());
  core::App app{platform, context, context->version_text()};
  commands::DispatchEnvironment environment;

  Bench() { app.manage(core::new_app_state(core::default_desktop_prefs(), platform.clock().now())); }

  void dispatch(platform::CommandRequest request) {
    std::size_t reply_bytes = 0;
    platform::Responder responder(request.name, [&](platform::CommandReply reply) { reply_bytes = reply.text.size(); });
    auto grants = gate_command(context->command_access,
                               GateRequest{request.name, request.caller.window_label, request.caller.webview_label,
                                           PageCaller::from_url(request.caller.origin), std::nullopt});
    if (!grants) {
      responder.reject(grants.error());
    } else {
      commands::invoke_handler(app, std::move(request), responder, environment);
    }
    benchmark::DoNotOptimize(reply_bytes);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

platform::CommandRequest request(const char* command, json::Json payload) {
  return {command, std::move(payload), {"main", "main", std::string(config::PRODUCTION_ORIGIN)}};
}

// No argument beyond the window; a six-key reply record.
void BM_DispatchSmall_GetDesktopInfo(benchmark::State& state) {
  const auto r = request("get_desktop_info", json::Json::object());
  for (auto _ : state) bench().dispatch(r);
}
BENCHMARK(BM_DispatchSmall_GetDesktopInfo);

// No argument; the 21-key preferences reply copied under its lock.
void BM_DispatchSmall_GetDesktopPrefs(benchmark::State& state) {
  const auto r = request("get_desktop_prefs", json::Json::object());
  for (auto _ : state) bench().dispatch(r);
}
BENCHMARK(BM_DispatchSmall_GetDesktopPrefs);

// The whole preferences record as the argument.
void BM_DispatchRecord_SetDesktopPrefs(benchmark::State& state) {
  const auto r =
      request("set_desktop_prefs", json::Json{{"prefs", core::desktop_prefs_to_value(core::default_desktop_prefs())}});
  for (auto _ : state) bench().dispatch(r);
}
BENCHMARK(BM_DispatchRecord_SetDesktopPrefs);

// A notification whose body is `range(0)` bytes long.
json::Json large_notification(std::int64_t body_bytes) {
  return json::Json{
      {"input", {{"title", "Research finished"}, {"body", std::string(static_cast<std::size_t>(body_bytes), 'x')}}}};
}

void BM_DispatchLarge_SendNativeNotification(benchmark::State& state) {
  const auto r = request("send_native_notification", large_notification(state.range(0)));
  for (auto _ : state) bench().dispatch(r);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DispatchLarge_SendNativeNotification)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

void BM_CopyRequest(benchmark::State& state) {
  const auto r = request("send_native_notification", large_notification(state.range(0)));
  for (auto _ : state) {
    auto copy = r;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyRequest)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

// A refused command: the gate alone.
void BM_GateRefusal(benchmark::State& state) {
  auto r = request("boot_connect", json::Json::object());
  for (auto _ : state) bench().dispatch(r);
}
BENCHMARK(BM_GateRefusal);

}  // namespace
