/*
 * Builds the main window and numbered secondary windows with one shared webview configuration: the
 * init script, permission filter, navigation, new-window, download, title and page-load handlers,
 * and a background picked from the app theme. Each window also gets a listener that lifts the
 * shortcut pause when the window is destroyed. The main window gets a second listener for closes,
 * drags and theme changes. A secondary window instead carries its event handler in its spec.
 */
#include "app/windows.h"

#include "core/navigation.h"
#include "app/run.h"
#include "app/webview_handlers.h"
#include "base/format.h"
#include "config/url_rules.h"

namespace ovix::app {

namespace req = platform::request;

std::optional<bool> read_personalize_flag(const core::App& app, platform::ThemeScope scope) {
  return app.platform().system().uses_light_theme(scope);
}

void configure_app_window(platform::WindowSpec& settings, const core::App& app, core::WindowKind kind) {
  // The init script is chosen by the window kind passed in. Every other handler below is the same
  // for both kinds.
  settings.init_script = core::desktop_init_script(app, kind);
  settings.file_drop_handling = false;
  settings.clipboard_access = true;
  // The filter captures nothing, so its answer rests only on the caller's label and origin and the
  // requested kind.
  settings.on_permission = [](const platform::PageCaller& caller, platform::PermissionKind permission) {
    return main_kind_filter(caller, permission);
  };
  settings.on_navigation = [app](const std::string& url) { return core::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return core::on_new_window_request(app, url, features);
  };
  settings.on_download_requested = [app](const std::string& label, platform::DownloadRequested& download) {
    return on_webview_download_requested(app, label, download);
  };
  settings.on_download_finished = [app](const std::string& label, const platform::DownloadFinished& download) {
    on_webview_download_finished(app, label, download);
  };
  settings.on_title_changed = [app](const std::string& label, const std::string& title) {
    on_main_title_changed(app, label, title);
  };
  settings.on_page_load = [app](const std::string& label, const std::string& url, platform::PageLoadEvent event) {
    on_main_page_load(app, label, url, event);
  };
  settings.shadow = true;
  settings.decorations = false;
  // An app theme that cannot be read counts as dark, so the window opens on kDarkBackground.
  settings.background = read_personalize_flag(app, platform::ThemeScope::Apps).value_or(false) ? kLightBackground
                                                                                               : kDarkBackground;
}

namespace {

void set_app_window_frame(platform::WindowSpec& settings, platform::LogicalSize size, platform::LogicalSize min_size) {
  // Both kinds open visible, centered and resizable, titled "Ovix" until their page reports a
  // title of its own.
  settings.title = "Ovix";
  settings.inner_size = size;
  settings.min_inner_size = min_size;
  settings.resizable = true;
  settings.visible = true;
  settings.centered = true;
}

// The page of these windows may hold the shortcut pause, which must not outlive the window.
Status listen_for_window_gone(const core::App& app, const std::string& label) {
  return app.platform().windows().listen(label, [app](const std::string& window, const platform::WindowEvent& event) {
    // Only Destroyed matters here, and every event is let through.
    if (event.kind == platform::WindowEventKind::Destroyed) on_app_window_gone(app, window);
    return platform::EventDecision::Proceed;
  });
}

}  // namespace

Status create_main_window(const core::App& app) {
  platform::WindowSpec settings;
  settings.label = core::kMainLabel;
  settings.page = platform::PageLocation::local("index.html");
  // The main window opens at 1440x900 logical pixels and cannot shrink below 960x640.
  set_app_window_frame(settings, {1440, 900}, {960, 640});
  configure_app_window(settings, app, core::WindowKind::Main);
  auto& windows = app.platform().windows();
  // A failed build or listener registration is returned to setup_app, which ends start-up.
  if (auto built = windows.create(std::move(settings)); !built) return built;
  // Both listeners are keyed by the main label. The gone-listener is registered first.
  if (auto listening = listen_for_window_gone(app, core::kMainLabel); !listening) return listening;
  // Attached after the build, as the listener of this window only.
  return windows.listen(core::kMainLabel, [app](const std::string& label, const platform::WindowEvent& event) {
    return on_main_window_event(app, label, event);
  });
}

Result<std::string> open_secondary_window(const core::App& app, std::string_view path) {
  // fetch_add returns the previous value, and the counter starts at 1, so the first label ends in
  // 1 and the next in 2. Because the counter only grows, numbers are not reused after a window
  // closes.
  const auto number = app.state().window_counter.fetch_add(1);
  const std::string label = ovix::format("{}{}", core::kSecondaryLabelPrefix, number);
  platform::WindowSpec settings;
  settings.label = label;
  settings.page = platform::PageLocation::remote(config::app_url(path).serialize());
  // Secondary windows open smaller than main, at 1280x840 with a minimum of 860x600.
  set_app_window_frame(settings, {1280, 840}, {860, 600});
  configure_app_window(settings, app, core::WindowKind::Secondary);
  // No close listener: closing destroys a secondary window. Drags still pass the gate.
  settings.on_event = [app](const std::string& window, const platform::WindowEvent& event) {
    return on_app_window_event(app, window, event);
  };
  // Errors are passed on as a failed result carrying the same text; on success the caller receives
  // the new label.
  if (auto built = app.platform().windows().create(std::move(settings)); !built) return fail(built.error());
  if (auto listening = listen_for_window_gone(app, label); !listening) return fail(listening.error());
  return label;
}

}  // namespace ovix::app
