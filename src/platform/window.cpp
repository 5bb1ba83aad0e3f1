/*
 * Carries out the window shell's public calls on the main thread. Queries and creation go through
 * ask: it runs the backend hook inline on the main thread, or hands it to the event loop's query
 * and waits for the answer when called from elsewhere. A request from another thread is posted and
 * not waited on. Events reach listeners through dispatch, which each backend implements, and
 * notify_listeners, which merges the listeners' decisions so that a single Prevent wins. Small
 * free helpers build a page origin, refuse badge counts and name a request.
 */
#include "platform/window.h"

#include <memory>

#include "base/format.h"
#include "base/log.h"

namespace ovix::platform {

// Every listener is called, even after one has prevented. The decision only ever moves from
// Proceed to Prevent, so answers of Proceed, Prevent, Proceed give Prevent.
EventDecision WindowShell::notify_listeners(std::vector<WindowEventListener> listeners, const std::string& label,
                                            const WindowEvent& event) {
  auto decision = EventDecision::Proceed;
  for (auto& listener : listeners) {
    try {
      if (listener(label, event) == EventDecision::Prevent) decision = EventDecision::Prevent;
    } catch (...) {
      // The exception is swallowed and the decision is left as it was, so the remaining listeners
      // still run.
      log_error(log_target::lib, ovix::format("a window listener of {} failed", label));
    }
  }
  return decision;
}

bool WindowShell::close_goes_ahead(const std::string& label) {
  // Anything but Prevent lets the close go ahead, including the Proceed that dispatch gives for an
  // unknown window.
  return dispatch(label, WindowEvent{WindowEventKind::CloseRequested}) != EventDecision::Prevent;
}

template <class T, class Fn>
Result<T> WindowShell::ask(Fn fn) {
  // On the main thread the hook runs inline, and its Result is returned as it is.
  if (loop_.is_main_thread()) return fn();
  // The loop's answer wraps the hook's own Result, so two kinds of failure arrive separately: the
  // loop failing to answer, and the hook reporting an error inside the value.
  auto answer = loop_.query<Result<T>>(std::function<Result<T>()>(std::move(fn)));
  // Only the loop's failure is turned into this call's failure here. The hook's failure travels
  // inside the value that is returned next.
  if (!answer) return fail(answer.error());
  return std::move(answer).value();
}

Status WindowShell::create(WindowSpec settings) {
  // Built on the main thread, waiting for it when asked from elsewhere: the caller needs the outcome.
  auto shared = std::make_shared<WindowSpec>(std::move(settings));
  // The bool only carries success through ask, which works on Result<T>. The Status is turned into
  // a Result<bool> in the job and back into a Status after it.
  auto answer = ask<bool>([this, shared]() -> Result<bool> {
    // The job moves the spec out of the shared holder, so the spec is consumed by the single run
    // that ask makes.
    auto st = do_create(std::move(*shared));
    if (!st) return fail(st.error());
    return true;
  });
  if (!answer) return fail(answer.error());
  return ok_status();
}

Status WindowShell::request(const std::string& label, WindowRequest req) {
  // Unlike the queries, a request from another thread does not wait. post's status only says
  // whether the request was queued, and the request's own failure is discarded when it runs later.
  if (loop_.is_main_thread()) return do_request(label, req);
  // The label is captured by value, since the caller's reference is not read again once the job
  // runs on the main thread.
  return loop_.post([this, label, req = std::move(req)] { (void)do_request(label, req); });
}

Status WindowShell::listen(const std::string& label, WindowEventListener listener) {
  auto shared = std::make_shared<WindowEventListener>(std::move(listener));
  // Takes the same round trip as create: the listener is parked in a shared_ptr and moved out when
  // the job runs.
  auto answer = ask<bool>([this, label, shared]() -> Result<bool> {
    auto st = do_listen(label, std::move(*shared));
    if (!st) return fail(st.error());
    return true;
  });
  if (!answer) return fail(answer.error());
  return ok_status();
}

// Makes one main-thread round trip for a fresh list of labels, then scans it. A window may still
// appear or go right after the answer.
bool WindowShell::exists(const std::string& label) {
  for (const auto& l : labels()) {
    if (l == label) return true;
  }
  return false;
}

std::vector<std::string> WindowShell::labels() {
  auto answer = ask<std::vector<std::string>>([this]() -> Result<std::vector<std::string>> { return do_labels(); });
  // When the loop cannot answer, the list is empty, so exists then answers false.
  return answer ? std::move(answer).value() : std::vector<std::string>{};
}

// Each query copies the label into its job and waits for the main thread's answer through ask.
Result<bool> WindowShell::is_visible(const std::string& label) {
  return ask<bool>([this, label] { return do_is_visible(label); });
}
Result<bool> WindowShell::is_focused(const std::string& label) {
  return ask<bool>([this, label] { return do_is_focused(label); });
}
Result<bool> WindowShell::is_maximized(const std::string& label) {
  return ask<bool>([this, label] { return do_is_maximized(label); });
}
Result<double> WindowShell::scale_factor(const std::string& label) {
  return ask<double>([this, label] { return do_scale_factor(label); });
}
Result<PhysicalPosition> WindowShell::outer_position(const std::string& label) {
  return ask<PhysicalPosition>([this, label] { return do_outer_position(label); });
}
Result<PhysicalSize> WindowShell::outer_size(const std::string& label) {
  return ask<PhysicalSize>([this, label] { return do_outer_size(label); });
}
Result<NativeWindow> WindowShell::native_handle(const std::string& label) {
  return ask<NativeWindow>([this, label] { return do_native_handle(label); });
}

bool WindowShell::composited() {
  // do_composited returns a plain bool, so the only failure this can meet is the loop's.
  return ask<bool>([this]() -> Result<bool> { return do_composited(); }).value_or(true);
}

std::string page_origin(std::string_view scheme, std::string_view host, std::optional<std::uint16_t> port) {
  if (scheme.empty() || host.empty()) return "null";
  std::string out = ovix::format("{}://{}", scheme, host);
  if (port) out += ovix::format(":{}", *port);
  return out;
}

Status badge_count_refused() { return fail("badge counts are not supported on this desktop"); }

// Namer has one overload per alternative of WindowRequest. std::visit does not compile if an
// alternative lacks one, so any new request type needs a name here.
const char* request_name(const WindowRequest& req) {
  struct Namer {
    const char* operator()(const request::Show&) const { return "show"; }
    const char* operator()(const request::Hide&) const { return "hide"; }
    const char* operator()(const request::Unminimize&) const { return "unminimize"; }
    const char* operator()(const request::Minimize&) const { return "minimize"; }
    const char* operator()(const request::ToggleMaximize&) const { return "toggle_maximize"; }
    const char* operator()(const request::Focus&) const { return "set_focus"; }
    const char* operator()(const request::Close&) const { return "close"; }
    const char* operator()(const request::StartDragging&) const { return "start_dragging"; }
    const char* operator()(const request::Reload&) const { return "reload"; }
    const char* operator()(const request::SetTitle&) const { return "set_title"; }
    const char* operator()(const request::SetPosition&) const { return "set_position"; }
    const char* operator()(const request::SetSize&) const { return "set_size"; }
    const char* operator()(const request::SetContentProtected&) const { return "set_content_protected"; }
    const char* operator()(const request::SetIgnoreCursorEvents&) const { return "set_ignore_cursor_events"; }
    const char* operator()(const request::SetFocusable&) const { return "set_focusable"; }
    const char* operator()(const request::SetAlwaysOnTop&) const { return "set_always_on_top"; }
    const char* operator()(const request::Navigate&) const { return "navigate"; }
    const char* operator()(const request::SetBadgeCount&) const { return "set_badge_count"; }
    const char* operator()(const request::SetTheme&) const { return "set_theme"; }
    const char* operator()(const request::SetBackground&) const { return "set_background"; }
    const char* operator()(const request::SetVisibleRegion&) const { return "set_visible_region"; }
    const char* operator()(const request::SetBackdrop&) const { return "set_backdrop"; }
  };
  return std::visit(Namer{}, req);
}

}  // namespace ovix::platform
