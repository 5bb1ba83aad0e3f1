#include "app/run.h"

#include <cstdio>

#include "app/command_router.h"
#include "config/deep_link_route.h"
#include "app/deep_links.h"
#include "app/icons.h"
#include "app/setup.h"
#include "app/tray.h"
#include "app/windows.h"
#include "base/exit_code.h"
#include "base/format.h"
#include "config/url_rules.h"
#include "context/app_context.h"
#include "context/asset_server.h"
#include "context/command_access.h"
#include "context/shell_commands.h"

namespace ovix::app {

namespace {

using platform::EventDecision;
using platform::Facility;

platform::AssetResponse serve_asset(const AppContext& context, const std::string& path) {
  auto served = serve_page_asset(context, path);
  if (!served) return platform::AssetResponse{500, "text/plain; charset=utf-8", {}, served.error()};
  return platform::AssetResponse{served->status, served->mime_type, served->headers, served->body};
}

}  // namespace

std::vector<platform::FacilityRegistration> facility_registrations(const core::App& app) {
  json::Json deep_link = json::Json::object();
  if (app.context() && app.context()->config.plugins.contains("deep-link")) {
    deep_link = json::Json::parse(app.context()->config.plugins["deep-link"].dump());
  }
  return {
      {Facility::SingleInstance},
      {Facility::DeepLink, deep_link},
      {Facility::Autostart, json::Json{{"launcher", 0}, {"args", json::Json::array()}}},
      {Facility::WindowState, platform::WindowStateSettings{{"notch", "overlay"}, ".window-state.json"}},
      {Facility::Log, platform::LogSettings{40000}},
  };
}

platform::AppWiring make_app_wiring(const core::App& app) {
  platform::AppWiring wiring;
  wiring.identifier = app.context() ? app.context()->config.identifier : app_identifier(config::PRODUCTION_ORIGIN);
  wiring.facilities = facility_registrations(app);
  wiring.on_second_instance = [app](const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    on_second_instance(app, args, cwd);
  };
  wiring.deep_link_schemes = {std::string(config::DEEP_LINK_SCHEME)};
  wiring.window_icon = default_window_icon(app.context());
  wiring.commands = make_command_router(app);
  if (app.context()) {
    wiring.assets = [app](const std::string& path) { return serve_asset(*app.context(), path); };
  }
  wiring.page_scheme = std::string(config::LOCAL_PAGE_SCHEME);
  wiring.page_host = std::string(config::LOCAL_PAGE_HOST);
  wiring.may_listen = [app](const std::string& label, const std::string& origin) {
    const auto* context = app.context();
    if (!context) return false;
    const GateRequest gate{shell_command::EVENT_LISTEN, label, label, PageCaller::from_url(origin), std::nullopt};
    return gate_command(context->command_access, gate).ok();
  };
  wiring.setup = [app] { return setup_app(app); };
  // Every thread and job of ours ends here, while the platform and its windows still exist.
  wiring.shutdown = [app] { app.shut_down(); };
  wiring.on_quit_requested = [app] { quit_program(app); };
  return wiring;
}

namespace {

// A tray to come back from: with no host showing the icon, its menu (the way back to the main
// window and the Quit) is out of reach, so a program kept on would have nothing on screen.
bool tray_is_shown(const core::App& app) { return app.platform().tray().is_shown(kTrayId); }

}  // namespace

EventDecision on_run_event(const core::App& app, const platform::RunEvent& event) {
  if (event.kind != platform::RunEventKind::ExitRequested) return EventDecision::Proceed;
  auto& state = core::app_state(app);
  if (state.quitting.load()) return EventDecision::Proceed;
  if (!core::prefs_snapshot(state).minimize_to_tray) return EventDecision::Proceed;
  return tray_is_shown(app) ? EventDecision::Prevent : EventDecision::Proceed;
}

void quit_program(const core::App& app) {
  app.state().quitting.exchange(true);
  app.platform().loop().request_exit(0);
}

namespace {

// A drag on a marked region is the page's start_dragging command: it passes the permission
// tables like any other, so a page without that grant cannot move its window.
void drag_through_gate(const core::App& app, const std::string& label, const platform::WindowEvent& event) {
  const std::string key(shell_command::WINDOW_START_DRAGGING);
  make_command_router(app)(platform::CommandRequest{key, json::Json::object(), {label, label, event.origin}},
                           platform::Responder(key, [](platform::CommandReply) {}));
}

}  // namespace

EventDecision on_main_window_event(const core::App& app, const std::string& label, const platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::DragRequested: drag_through_gate(app, label, event); return EventDecision::Proceed;
    case platform::WindowEventKind::CloseRequested: {
      auto& state = core::app_state(app);
      const bool quitting = state.quitting.load();
      if (quitting || !core::prefs_snapshot(state).minimize_to_tray) return EventDecision::Proceed;
      if (!tray_is_shown(app)) {
        // Hidden, the program would have no window and no tray: the close is the way out.
        // The window stays until the shutdown takes it down with the others, as after the
        // tray's Quit.
        quit_program(app);
        return EventDecision::Prevent;
      }
      (void)app.platform().windows().request(label, platform::request::Hide{});
      return EventDecision::Prevent;
    }
    case platform::WindowEventKind::ThemeChanged: refresh_tray_icon(app); return EventDecision::Proceed;
    default: return EventDecision::Proceed;
  }
}

EventDecision on_app_window_event(const core::App& app, const std::string& label, const platform::WindowEvent& event) {
  if (event.kind == platform::WindowEventKind::DragRequested) drag_through_gate(app, label, event);
  return EventDecision::Proceed;
}

int run(platform::Platform& platform, std::shared_ptr<const AppContext> context) {
  const std::string version = context->version_text();
  core::App app(platform, std::move(context), version);
  auto built = platform.build(make_app_wiring(app));
  if (!built) {
    std::fprintf(stderr, "error while building Ovix Desktop: %s\n", built.error().c_str());
    return kStartFailedExitCode;
  }
  if (*built) return 0;  // a second start: the running instance has the arguments now
  return platform.run([app](const platform::RunEvent& event) { return on_run_event(app, event); });
}

int run(platform::Platform& platform) {
  return run(platform, std::make_shared<const AppContext>(build_app_context_or_exit()));
}

}  // namespace ovix::app
