// The command gate (one ordered-map look-up, then pattern tests on at most four
// grants) and the asset server (decompression, nonce, policy) per request.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "config/url_rules.h"
#include "context/app_context.h"
#include "context/asset_server.h"
#include "context/command_access.h"

namespace {

// Builds the shared context once, from the embedded page assets, on first use; a failed build
// throws, so any benchmark calling this stops with that error instead of timing against no
// context.
const ovix::AppContext& context() {
  static const ovix::AppContext ctx = [] {
    auto built = ovix::build_app_context(ovix::embedded_page_assets());
    if (!built.ok()) throw std::runtime_error(built.error());
    return std::move(built).value();
  }();
  return ctx;
}

void BM_GateLocalGranted(benchmark::State& state) {
  // The table is fetched before the loop, so each iteration times only the access check.
  const auto& table = context().command_access;
  const auto caller = ovix::PageCaller::local();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovix::check_command_access(table, "boot_connect", "main", "main", caller));
  }
}
BENCHMARK(BM_GateLocalGranted);

void BM_GateRemoteGranted(benchmark::State& state) {
  const auto& table = context().command_access;
  // A remote caller whose URL is the production origin followed by a path, asking from a window
  // labelled other than main.
  const auto caller = ovix::PageCaller::remote(std::string(ovix::config::PRODUCTION_ORIGIN) + "/chat/1");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovix::check_command_access(table, "get_desktop_prefs", "window-12", "window-12", caller));
  }
}
BENCHMARK(BM_GateRemoteGranted);

void BM_GateRemoteRefused(benchmark::State& state) {
  const auto& table = context().command_access;
  // A remote caller on an origin other than the production one, asking for a plugin command from
  // the main window.
  const auto caller = ovix::PageCaller::remote("https://example.com/");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovix::check_command_access(table, "plugin:event|listen", "main", "main", caller));
  }
}
BENCHMARK(BM_GateRemoteRefused);

// What the window shell does per command: classify the caller from its URL text, then gate.
void BM_GateWithCallerParse(benchmark::State& state) {
  const auto& table = context().command_access;
  const std::string url = std::string(ovix::config::PRODUCTION_ORIGIN) + "/chat/1?x=1";
  for (auto _ : state) {
    // The request is built inside the loop, so parsing the caller's URL is timed along with the
    // gate.
    const ovix::GateRequest request{"send_native_notification", "main", "main", ovix::PageCaller::from_url(url), {}};
    benchmark::DoNotOptimize(ovix::gate_command(table, request));
  }
}
BENCHMARK(BM_GateWithCallerParse);

void BM_ServeStartPage(benchmark::State& state) {
  // context() is called in each iteration, so its static guard check is part of every timing.
  for (auto _ : state) benchmark::DoNotOptimize(ovix::serve_page_asset(context(), "/index.html"));
}
BENCHMARK(BM_ServeStartPage);

}  // namespace
