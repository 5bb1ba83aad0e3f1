#include "commands/window_commands.h"

#include <atomic>
#include <cstdint>

#include "base/json.h"

namespace ovix::commands {

namespace {

namespace req = platform::request;

// The window a window command acts on: the one its `label` argument names, else the caller's.
// The router has already checked that the caller's grants cover it.
void send(const Call& call, platform::WindowRequest request) {
  OVIX_READ_ARG(target, call.args.window_target());
  call.reply_status(call.app.platform().windows().request(*target, std::move(request)));
}

}  // namespace

void run_event_emit(const Call& call) {
  OVIX_READ_ARG(event, call.args.text("event"));
  OVIX_READ_ARG(payload, call.args.optional_value("payload"));
  // A page's event reaches the pages only, never the program's own listeners (such as the
  // incoming-link one), so a page cannot act as the system.
  call.reply_status(call.app.platform().events().emit_to_all(*event, *payload ? json::dump(**payload) : "null"));
}

void run_event_listen(const Call& call) {
  OVIX_READ_ARG(event, call.args.text("event"));
  // Delivering events is the backend's, by the listening rule; the program only hands out the id.
  static std::atomic<std::uint64_t> next{1};
  call.reply_json(std::to_string(next.fetch_add(1)));
}

void run_event_unlisten(const Call& call) {
  OVIX_READ_ARG(event, call.args.text("event"));
  call.reply_null();
}

// A close request, so the main window's hide-to-tray applies as for the user's own close.
void run_window_close(const Call& call) { send(call, req::Close{}); }
void run_window_hide(const Call& call) { send(call, req::Hide{}); }
void run_window_minimize(const Call& call) { send(call, req::Minimize{}); }
void run_window_set_focus(const Call& call) { send(call, req::Focus{}); }
void run_window_show(const Call& call) { send(call, req::Show{}); }
void run_window_start_dragging(const Call& call) { send(call, req::StartDragging{}); }
void run_window_toggle_maximize(const Call& call) { send(call, req::ToggleMaximize{}); }

void run_window_is_maximized(const Call& call) {
  OVIX_READ_ARG(target, call.args.window_target());
  auto maximized = call.app.platform().windows().is_maximized(*target);
  if (!maximized) return call.reject(maximized.error());
  call.reply_json(*maximized ? "true" : "false");
}

void run_window_set_title(const Call& call) {
  OVIX_READ_ARG(title, call.args.text("value"));
  send(call, req::SetTitle{*title});
}

void run_window_set_theme(const Call& call) {
  OVIX_READ_ARG(word, call.args.optional_text("value"));
  std::optional<platform::Theme> theme;
  if (*word == "light") {
    theme = platform::Theme::Light;
  } else if (*word == "dark") {
    theme = platform::Theme::Dark;
  } else if (*word) {
    return call.reject(invalid_args_text("value", call.args.command(),
                                         json::invalid_value(json::Json(**word), "one of `light`, `dark`")));
  }
  send(call, req::SetTheme{theme});
}

}  // namespace ovix::commands
