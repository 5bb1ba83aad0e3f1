/*
 * Keeps windows in memory. `do_create` builds a `SimWindow` from its spec and stores it by label,
 * with `order_` for labels in creation order, `created_` as history and a counter for native
 * handles. `do_request` logs each request and applies it to the window's fields; a close goes
 * through `user_close`, which may be vetoed. Test hooks simulate focus, theme, compositing, page
 * loads, failed loads and web process ends, sending events to the listeners added through the spec
 * or `do_listen`. `current_origin` derives a page's origin from the address the window shows.
 */
#include "platform/sim/windows.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "platform/page_recovery.h"
#include "url/url.h"

namespace ovix::platform::sim {

namespace {

void show_own_page(SimWindow& w, const PageLocation& page) {
  w.url = page.target;
  w.on_local_page = page.kind == PageLocation::Kind::Local;
}

// A logical size on a monitor of this scale, as the window's pixels come out.
PhysicalSize physical_size(LogicalSize size, double scale) {
  // Rounds to the nearest pixel with a floor of 1. For example, 100.4 at scale 1.5 gives 150.6,
  // which becomes 151, and 0.2 at scale 1.0 gives 0, which becomes 1.
  auto side = [scale](double logical) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(logical * scale)));
  };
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
  // A failure queued for this label is checked before one queued under the empty key, which hits
  // any window; each is used once.
  for (const auto& key : {settings.label, std::string()}) {
    if (auto it = failing_.find(key); it != failing_.end()) {
      auto error = it->second;
      failing_.erase(it);
      return fail(error);
    }
  }
  // Checked after queued failures, so a queued failure is consumed even when the label is a
  // duplicate.
  if (windows_.count(settings.label))
    return fail(ovix::format("a window with label `{}` already exists", settings.label));
  SimWindow w;
  w.url = settings.page.target;
  w.on_local_page = settings.page.kind == PageLocation::Kind::Local;
  w.title = settings.title;
  w.visible = settings.visible;
  // A window created hidden is never focused, whatever the spec asks.
  w.focused = settings.visible && settings.focused;
  w.focusable = settings.focusable;
  w.background = settings.background;
  if (settings.position) w.position = *settings.position;
  if (settings.inner_size) {
    // Converted with the window's scale at creation.
    w.size = physical_size(*settings.inner_size, w.scale);
  }
  if (settings.on_event) w.listeners.push_back(settings.on_event);
  const auto label = settings.label;
  w.settings = std::move(settings);
  windows_.emplace(label, std::move(w));
  order_.push_back(label);
  created_.push_back(label);
  // Handles are never reused, and this entry outlives the window, so lookups also check `find`.
  handles_[label] = next_handle_++;
  return ok_status();
}

Status SimWindows::do_request(const std::string& label, const WindowRequest& req) {
  // Logged before the existence check, so requests to missing windows still show up in
  // `request_log`.
  requests_.push_back({label, req});
  SimWindow* w = find(label);
  if (!w) return fail(ovix::format("window not found: {}", label));
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        // Showing does not focus the window; a Focus request does.
        if constexpr (std::is_same_v<R, request::Show>) w->visible = true;
        else if constexpr (std::is_same_v<R, request::Hide>) {
          // Hiding drops focus and the backdrop image.
          w->visible = false;
          w->focused = false;
          w->backdrop.reset();
        } else if constexpr (std::is_same_v<R, request::Unminimize>) w->minimized = false;
        else if constexpr (std::is_same_v<R, request::Minimize>) w->minimized = true;
        else if constexpr (std::is_same_v<R, request::ToggleMaximize>) w->maximized = !w->maximized;
        else if constexpr (std::is_same_v<R, request::Focus>) w->focused = w->visible && w->focusable;
        else if constexpr (std::is_same_v<R, request::SetTitle>) w->title = r.title;
        else if constexpr (std::is_same_v<R, request::SetPosition>) w->position = r.position;
        else if constexpr (std::is_same_v<R, request::SetSize>) w->size = physical_size(r.size, w->scale);
        else if constexpr (std::is_same_v<R, request::SetContentProtected>) w->content_protected = r.on;
        else if constexpr (std::is_same_v<R, request::SetIgnoreCursorEvents>) w->ignore_cursor = r.on;
        else if constexpr (std::is_same_v<R, request::SetFocusable>) w->focusable = r.on;
        else if constexpr (std::is_same_v<R, request::Navigate>) {
          w->url = r.url;
          // An address reached by navigation is never the local page, so its origin comes from
          // parsing the URL.
          w->on_local_page = false;
        } else if constexpr (std::is_same_v<R, request::SetTheme>) w->theme = r.theme;
        else if constexpr (std::is_same_v<R, request::SetBackground>) w->background = r.color;
        else if constexpr (std::is_same_v<R, request::SetVisibleRegion>) w->visible_region = r.region;
        else if constexpr (std::is_same_v<R, request::SetBackdrop>) w->backdrop = r.image;
      },
      req);
  // Applied after the field updates; close listeners may veto it, leaving the window open.
  if (std::holds_alternative<request::Close>(req)) user_close(label);
  if (std::holds_alternative<request::SetBadgeCount>(req)) return badge_count_refused();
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
  // Requires the window to still exist, because `handles_` keeps entries for destroyed windows.
  if (auto it = handles_.find(label); it != handles_.end() && find(label)) return it->second;
  return fail(ovix::format("window not found: {}", label));
}

EventDecision SimWindows::dispatch(const std::string& label, const WindowEvent& event) {
  auto* w = find(label);
  // A missing window has no listeners and never blocks anything.
  if (!w) return EventDecision::Proceed;
  return notify_listeners(w->listeners, label, event);
}

EventDecision SimWindows::user_close(const std::string& label) {
  if (!find(label)) return EventDecision::Proceed;
  // A vetoed close reports `Prevent` and leaves the window as it was.
  if (!close_goes_ahead(label)) return EventDecision::Prevent;
  destroy(label);
  return EventDecision::Proceed;
}

void SimWindows::destroy(const std::string& label) {
  // Destroyed is sent while the window still exists, so its listeners run before it is erased.
  dispatch(label, WindowEvent{WindowEventKind::Destroyed});
  windows_.erase(label);
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
  // Given the number of windows left and whether `destroy_all` is running, so the loop can react
  // to the last window closing.
  after_window_gone(sim_loop_, windows_.size(), destroying_all_);
}

void SimWindows::destroy_all() {
  destroying_all_ = true;
  // Iterates over a copy because `destroy` edits `order_`. The `find` check skips a window a
  // listener already destroyed.
  const auto labels = order_;
  for (const auto& label : labels) {
    if (find(label)) destroy(label);
  }
  destroying_all_ = false;
}

void SimWindows::theme_changed(const std::string& label, Theme theme) {
  dispatch(label, WindowEvent{WindowEventKind::ThemeChanged, theme});
}

void SimWindows::set_composited(bool composited) {
  composited_ = composited;
  // A copy, since a listener may create or destroy windows during the loop.
  const auto labels = order_;
  for (const auto& label : labels) dispatch(label, WindowEvent{WindowEventKind::CompositingChanged});
}

void SimWindows::focus_changed(const std::string& label, bool focused) {
  // Sets focus without checking visibility or focusability, and dispatches even when the window is
  // missing, which is then a no-op.
  if (auto* w = find(label)) w->focused = focused;
  dispatch(label, WindowEvent{focused ? WindowEventKind::Focused : WindowEventKind::Blurred});
}

void SimWindows::page_load(const std::string& label, PageLoadEvent event) {
  auto* w = find(label);
  // Without a page-load handler, even `shown` is left unchanged.
  if (!w || !w->settings.on_page_load) return;
  // `shown` records the address whose load began, which is read later when a load fails.
  if (event == PageLoadEvent::Started) w->shown = w->url;
  auto handler = w->settings.on_page_load;  // the handler may change the window
  handler(label, w->url, event);
}

void SimWindows::load_page(const std::string& label, const std::string& url) {
  auto* w = find(label);
  if (!w) return;
  w->url = url;
  w->on_local_page = false;
  // Both events fire synchronously, so the handler has already seen a finished load when this
  // returns.
  page_load(label, PageLoadEvent::Started);
  page_load(label, PageLoadEvent::Finished);
}

void SimWindows::load_failed(const std::string& label, const std::string& url, bool interrupted) {
  auto* w = find(label);
  if (!w) return;
  // `after_failed_load` chooses the step from the failed URL, whether it was interrupted, what was
  // shown and the window's own page.
  const auto step = after_failed_load(
      FailedLoad{.url = url, .interrupted = interrupted, .shown_url = w->shown, .own_url = w->settings.page.target});
  if (step == FailedLoadStep::ShowFailurePage) {
    if (w->settings.on_page_load) {
      auto handler = w->settings.on_page_load;
      handler(label, url, PageLoadEvent::Failed);
    }
  } else if (step == FailedLoadStep::LoadOwnPage) {
    show_own_page(*w, w->settings.page);
  }
}

void SimWindows::web_process_ended(const std::string& label) {
  auto* w = find(label);
  if (!w) return;
  // Clearing `shown` means no earlier page counts as shown after the process restarts.
  w->shown.clear();
  show_own_page(*w, page_after_process_end(w->settings.page));
}

bool SimWindows::media_request(const std::string& label, bool audio, bool video) {
  auto* w = find(label);
  if (!w) return false;
  // The page asking is judged by the origin the window shows now.
  return permission_granted(w->settings.on_permission, PageCaller{label, current_origin(label)},
                            media_permission_kinds(audio, video));
}

std::string SimWindows::current_origin(const std::string& label) {
  const auto* w = find(label);
  // Missing windows report "null", the same text as an unusable address.
  if (!w) return "null";
  if (w->on_local_page) return local_origin_;
  // Read with the program's own URL parser, as the engine reads the address it shows.
  const auto url = url::Url::parse(w->url);
  // An address that fails to parse or has no host gives "null".
  if (!url || !url->host()) return "null";
  return page_origin(url->scheme(), url->host()->serialized, url->port());
}

}  // namespace ovix::platform::sim
