#include "commands/boot_connect.h"

#include "config/url_rules.h"

namespace ovix::commands {

void boot_connect(const core::App& app, std::string window_label, core::TaskRuntime& runtime, core::ProbeOptions probe,
                  std::function<void(Result<core::BootConnectResult>)> done) {
  url::Url origin = config::production_origin_url();
  // A probe still waiting when the program quits gives up rather than holding the exit up.
  if (!probe.cancelled) probe.cancelled = [&runtime] { return runtime.stopping(); };
  runtime.spawn_blocking<Status>(
      [url = origin, probe = std::move(probe)]() mutable {
        return core::probe_service_task(std::move(url), std::move(probe));
      },
      [app, window_label = std::move(window_label), origin, done = std::move(done)](Result<Status> outcome) {
        if (!outcome) return done(fail(outcome.error()));
        if (!*outcome) return done(core::BootConnectResult{false, outcome->error()});
        // The window is the caller's, never looked up by label; the request goes out before the reply.
        auto posted = app.platform().windows().request(window_label, platform::request::Navigate{origin.serialize()});
        if (!posted) return done(fail(posted.error()));
        done(core::BootConnectResult{true, std::nullopt});
      });
}

}  // namespace ovix::commands
