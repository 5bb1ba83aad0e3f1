#include "platform/sim/windows.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/format.h"

namespace ovix::platform::sim {

namespace {

// A logical size on a monitor of this scale, as the window's pixels come out.
PhysicalSize physical_size(LogicalSize size, double scale) {
  auto side = [scale](double logical) { return static_cast<std::uint32_t>(std::max(1.0, std::round(logical * scale))); };
  return {side(size.width), side(size.height)};
}

}  // namespace

SimWindow* SimWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<std::string> SimWindows::request_log(const std::string& label) const {
  std::vector<std::string> out;
  for (const auto& r : requests_) {
    if (r.label == label) out.emplace_back(request_name(r.request));
  }
  return out;
}

Status SimWindows::do_create(WindowSpec settings) {
  for (const auto& key : {settings.label, std::string()}) {
    if (auto it = failing_.find(key); it != failing_.end()) {
      auto error = it->second;
      failing_.erase(it);
      return fail(error);
    }
  }
  if (windows_.count(settings.label)) return fail(ovix::format("a window with label `{}` already exists", settings.label));
  SimWindow w;
  w.url = settings.page.target;
  w.on_local_page = settings.page.kind == PageLocation::Kind::Local;
  w.title = settings.title;
  w.visible = settings.visible;
  w.focused = settings.visible && settings.focused;
  w.focusable = settings.focusable;
  w.background = settings.background;
  if (settings.position) w.position = *settings.position;
  if (settings.inner_size) {
    w.size = physical_size(*settings.inner_size, w.scale);
  }
  if (settings.on_event) w.listeners.push_back(settings.on_event);
  const auto label = settings.label;
  w.settings = std::move(settings);
  windows_.emplace(label, std::move(w));
  order_.push_back(label);
  created_.push_back(label);
  handles_[label] = next_handle_++;
  return ok_status();
}

Status SimWindows::do_request(const std::string& label, const WindowRequest& req) {
  requests_.push_back({label, req});
  SimWindow* w = find(label);
  if (!w) return fail(ovix::format("window not found: {}", label));
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::Show>) w->visible = true;
        else if constexpr (std::is_same_v<R, request::Hide>) { w->visible = false; w->focused = false; }
        else if constexpr (std::is_same_v<R, request::Unminimize>) w->minimized = false;
        else if constexpr (std::is_same_v<R, request::Minimize>) w->minimized = true;
        else if constexpr (std::is_same_v<R, request::ToggleMaximize>) w->maximized = !w->maximized;
        else if constexpr (std::is_same_v<R, request::Focus>) w->focused = w->visible && w->focusable;
        else if constexpr (std::is_same_v<R, request::SetTitle>) w->title = r.title;
        else if constexpr (std::is_same_v<R, request::SetPosition>) w->position = r.position;
        else if constexpr (std::is_same_v<R, request::SetSize>) w->size = physical_size(r.size, w->scale);
        else if constexpr (std::is_same_v<R, request::SetContentProtected>) w->content_protected = r.on;
        else if constexpr (std::is_same_v<R, request::SetIgnoreCursorEvents>) w->ignore_cursor = r.on;
        else if constexpr (std::is_same_v<R, request::SetFocusable>) w->focusable = r.on;
        else if constexpr (std::is_same_v<R, request::Navigate>) { w->url = r.url; w->on_local_page = false; }
        else if constexpr (std::is_same_v<R, request::SetBadgeCount>) w->badge = r.count;
        else if constexpr (std::is_same_v<R, request::SetTheme>) w->theme = r.theme;
        else if constexpr (std::is_same_v<R, request::SetBackground>) w->background = r.color;
      },
      req);
  if (std::holds_alternative<request::Close>(req)) user_close(label);
  return ok_status();
}

Status SimWindows::do_listen(const std::string& label, WindowEventListener listener) {
  SimWindow* w = find(label);
  if (!w) return fail(ovix::format("window not found: {}", label));
  w->listeners.push_back(std::move(listener));
  return ok_status();
}

std::vector<std::string> SimWindows::do_labels() { return order_; }

Result<bool> SimWindows::do_is_visible(const std::string& label) {
  if (auto* w = find(label)) return w->visible;
  return fail(ovix::format("window not found: {}", label));
}
Result<bool> SimWindows::do_is_focused(const std::string& label) {
  if (auto* w = find(label)) return w->focused;
  return fail(ovix::format("window not found: {}", label));
}
Result<bool> SimWindows::do_is_maximized(const std::string& label) {
  if (auto* w = find(label)) return w->maximized;
  return fail(ovix::format("window not found: {}", label));
}
Result<double> SimWindows::do_scale_factor(const std::string& label) {
  if (auto* w = find(label)) return w->scale;
  return fail(ovix::format("window not found: {}", label));
}
Result<PhysicalPosition> SimWindows::do_outer_position(const std::string& label) {
  if (auto* w = find(label)) return w->position;
  return fail(ovix::format("window not found: {}", label));
}
Result<PhysicalSize> SimWindows::do_outer_size(const std::string& label) {
  if (auto* w = find(label)) return w->size;
  return fail(ovix::format("window not found: {}", label));
}
Result<NativeWindow> SimWindows::do_native_handle(const std::string& label) {
  if (auto it = handles_.find(label); it != handles_.end() && find(label)) return it->second;
  return fail(ovix::format("window not found: {}", label));
}

EventDecision SimWindows::dispatch(const std::string& label, const WindowEvent& event) {
  auto* w = find(label);
  if (!w) return EventDecision::Proceed;
  return notify_listeners(w->listeners, label, event);
}

EventDecision SimWindows::user_close(const std::string& label) {
  if (!find(label)) return EventDecision::Proceed;
  if (dispatch(label, WindowEvent{WindowEventKind::CloseRequested}) == EventDecision::Prevent) {
    return EventDecision::Prevent;
  }
  destroy(label);
  return EventDecision::Proceed;
}

void SimWindows::destroy(const std::string& label) {
  dispatch(label, WindowEvent{WindowEventKind::Destroyed});
  windows_.erase(label);
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
  after_window_gone(sim_loop_, windows_.size());
}

void SimWindows::theme_changed(const std::string& label, Theme theme) {
  dispatch(label, WindowEvent{WindowEventKind::ThemeChanged, theme});
}

void SimWindows::focus_changed(const std::string& label, bool focused) {
  if (auto* w = find(label)) w->focused = focused;
  dispatch(label, WindowEvent{focused ? WindowEventKind::Focused : WindowEventKind::Blurred});
}

void SimWindows::page_load(const std::string& label, PageLoadEvent event) {
  auto* w = find(label);
  if (!w || !w->settings.on_page_load) return;
  auto handler = w->settings.on_page_load;  // the handler may change the window
  handler(label, w->url, event);
}

namespace {

// scheme://host[:port] of an absolute URL, lower case, the default port of http(s) left out.
std::string origin_of_url(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return "null";
  std::string scheme = url.substr(0, colon);
  const auto start = colon + 3;
  const auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return "null";
  for (auto* part : {&scheme, &authority}) {
    for (auto& c : *part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if ((scheme == "https" && authority.ends_with(":443")) || (scheme == "http" && authority.ends_with(":80"))) {
    authority.erase(authority.rfind(':'));
  }
  return scheme + "://" + authority;
}

}  // namespace

std::string SimWindows::current_origin(const std::string& label) {
  const auto* w = find(label);
  if (!w) return "null";
  return w->on_local_page ? local_origin_ : origin_of_url(w->url);
}

}  // namespace ovix::platform::sim
