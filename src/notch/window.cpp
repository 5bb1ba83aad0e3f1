#include "notch/window.h"

#include "config/url_rules.h"
#include "core/init_script.h"
#include "core/navigation.h"
#include "core/windows.h"
#include "notch/panel.h"

namespace ovix::notch {

namespace req = platform::request;

Status create_notch_window(const core::App& app) {
  platform::WindowSpec settings;
  settings.label = core::kNotchLabel;
  settings.page = platform::PageLocation::remote(config::app_url("/desktop/notch").serialize());
  settings.title = "Ovix Notch";
  settings.inner_size = platform::LogicalSize{720, 720};
  settings.resizable = false;
  settings.minimizable = false;
  settings.maximizable = false;
  settings.visible = false;
  settings.transparent = true;
  settings.decorations = false;
  settings.shadow = false;
  settings.focused = false;
  settings.background = platform::Rgba{0, 0, 0, 0};
  settings.skip_taskbar = true;
  settings.always_on_top = true;
  settings.focusable = false;
  settings.tool_window = true;
  settings.file_drop_handling = false;
  settings.clipboard_access = true;
  settings.init_script = core::desktop_init_script(app, core::WindowKind::Notch);
  settings.on_permission = [](const platform::PageCaller& caller, platform::PermissionKind kind) {
    return notch_kind_filter(caller, kind);
  };
  settings.on_navigation = [app](const std::string& url) { return core::on_navigation_request(app, url); };
  settings.on_new_window = [app](const std::string& url, const platform::NewWindowFeatures& features) {
    return core::on_new_window_request(app, url, features);
  };
  settings.on_page_load = [app](const std::string& label, const std::string& url, platform::PageLoadEvent event) {
    on_notch_page_load(app, label, url, event);
  };
  settings.on_event = [app](const std::string&, const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::Blurred) {
      (void)app.platform().events().emit_to(core::kNotchLabel, "notch:blur");
    }
    return platform::EventDecision::Proceed;
  };
  auto& windows = app.platform().windows();
  if (auto built = windows.create(std::move(settings)); !built) return built;
  (void)windows.request(core::kNotchLabel, req::SetIgnoreCursorEvents{true});
  return ok_status();
}

void on_notch_page_load(const core::App& app, const std::string& label, const std::string&,
                        platform::PageLoadEvent event) {
  if (event == platform::PageLoadEvent::Started) reset_notch_state(app, label, false);
}

platform::PermissionDecision notch_kind_filter(const platform::PageCaller& caller, platform::PermissionKind kind) {
  using K = platform::PermissionKind;
  if (caller.window_label != core::kNotchLabel || !config::is_service_origin(caller.origin)) {
    return platform::PermissionDecision::Deny;
  }
  switch (kind) {
    case K::Microphone:
    case K::ClipboardRead:
    case K::Autoplay:
      return platform::PermissionDecision::Allow;
    default:
      return platform::PermissionDecision::Deny;
  }
}

}  // namespace ovix::notch
