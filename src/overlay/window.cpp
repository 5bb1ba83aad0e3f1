#include "overlay/window.h"

#include "base/format.h"
#include "base/log.h"
#include "config/url_rules.h"
#include "core/init_script.h"
#include "core/navigation.h"
#include "core/windows.h"

namespace ovix::overlay {

Status ensure_overlay_window(const core::App& app) {
  auto& windows = app.platform().windows();
  if (windows.exists(core::kOverlayLabel)) return ok_status();
  platform::WindowSpec settings;
  settings.label = core::kOverlayLabel;
  settings.page = platform::PageLocation::remote(config::app_url("/desktop/overlay").serialize());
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
  settings.focusable = false;
  settings.file_drop_handling = false;
  settings.init_script = core::desktop_init_script(app, core::WindowKind::Overlay);
  settings.on_navigation = [app](const std::string& url) { return core::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return core::on_new_window_request(app, url, features);
  };
  if (auto built = windows.create(std::move(settings)); !built) return built;
  (void)windows.request(core::kOverlayLabel, platform::request::SetContentProtected{true});
  return ok_status();
}

void precreate_overlay(const core::App& app) {
  if (auto built = ensure_overlay_window(app); !built) {
    log_warning(log_target::overlay, ovix::format("overlay window failed: {}", built.error()));
  }
}

}  // namespace ovix::overlay
