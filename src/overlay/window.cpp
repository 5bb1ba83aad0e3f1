/*
 * Builds the overlay window once and tracks whether its page failed to load. ensure_overlay_window
 * always builds on the main thread: directly, or from another thread through a blocking query. The
 * build returns early when the window already exists. on_overlay_page_load keeps a failed flag
 * that overlay_page_loaded reads. A failed page is navigated again while the caller is told it is
 * unavailable.
 */
#include "overlay/window.h"

#include "base/format.h"
#include "base/log.h"
#include "config/url_rules.h"
#include "core/init_script.h"
#include "core/navigation.h"
#include "core/windows.h"
#include "overlay/look.h"

namespace ovix::overlay {
namespace {

namespace req = platform::request;

std::string overlay_page_url() { return config::app_url("/desktop/overlay").serialize(); }

Status build_overlay_window(const core::App& app) {
  auto& windows = app.platform().windows();
  // An existing window counts as success and is left as it is.
  if (windows.exists(core::kOverlayLabel)) return ok_status();
  platform::WindowSpec settings;
  settings.label = core::kOverlayLabel;
  settings.page = platform::PageLocation::remote(overlay_page_url());
  settings.title = "Ovix";
  settings.decorations = false;
  settings.transparent = true;
  settings.background = platform::Rgba{0, 0, 0, 0};
  settings.shadow = false;
  settings.resizable = false;
  settings.minimizable = false;
  settings.maximizable = false;
  settings.always_on_top = true;
  settings.skip_taskbar = true;
  settings.visible = false;
  settings.focused = false;
  // Built unfocusable; a selection later makes it focusable and clickable, and hiding undoes both.
  settings.focusable = false;
  settings.file_drop_handling = false;
  settings.init_script = core::desktop_init_script(app, core::WindowKind::Overlay);
  settings.on_navigation = [app](const std::string& url) { return core::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return core::on_new_window_request(app, url, features);
  };
  settings.on_page_load = [app](const std::string&, const std::string&, platform::PageLoadEvent event) {
    on_overlay_page_load(app, event);
  };
  settings.on_event = [app](const std::string&, const platform::WindowEvent& event) {
    return on_overlay_window_event(app, event);
  };
  // Content protection and click-through are requested only after the window was created.
  if (auto built = windows.create(std::move(settings)); !built) return built;
  (void)windows.request(core::kOverlayLabel, req::SetContentProtected{true});
  (void)windows.request(core::kOverlayLabel, req::SetIgnoreCursorEvents{true});
  return ok_status();
}

}  // namespace

Status ensure_overlay_window(const core::App& app) {
  auto& loop = app.platform().loop();
  if (loop.is_main_thread()) return build_overlay_window(app);
  // Looked up and built in one go on the main thread, so two captures cannot both build it.
  auto answer = loop.query<Status>([app] { return build_overlay_window(app); });
  // The query itself failed, so the build's status is unknown and the query's error is returned.
  if (!answer) return fail(answer.error());
  return std::move(answer).value();
}

void precreate_overlay(const core::App& app) {
  if (auto built = ensure_overlay_window(app); !built) {
    log_warning(log_target::overlay, ovix::format("overlay window failed: {}", built.error()));
  }
}

// The size is converted from physical to logical pixels. For example, 2560 x 1440 at scale 2
// becomes 1280 x 720. The position is set again after the resize, in case the window manager kept
// the old centre.
void place_window(platform::WindowShell& windows, const std::string& label, std::int32_t x, std::int32_t y,
                  std::uint32_t width, std::uint32_t height, double scale) {
  (void)windows.request(label, req::SetPosition{{x, y}});
  (void)windows.request(label, req::SetSize{{width / scale, height / scale}});
  (void)windows.request(label, req::SetPosition{{x, y}});
}

void on_overlay_page_load(const core::App& app, platform::PageLoadEvent event) {
  // Without state there is no flag to set, and the event is dropped.
  if (!app.has_state()) return;
  auto& failed = app.state().overlay_page_failed;
  // A start clears the flag and a failure sets it; any other event leaves it unchanged.
  if (event == platform::PageLoadEvent::Started) failed.store(false);
  if (event == platform::PageLoadEvent::Failed) failed.store(true);
}

Status overlay_page_loaded(const core::App& app) {
  if (!app.state().overlay_page_failed.load()) return ok_status();
  (void)app.platform().windows().request(core::kOverlayLabel, req::Navigate{overlay_page_url()});
  return fail(overlay_page_unavailable_text);
}

}  // namespace ovix::overlay
