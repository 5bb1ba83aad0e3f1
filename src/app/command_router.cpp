#include "app/command_router.h"

#include <atomic>
#include <optional>

#include "base/format.h"
#include "base/json.h"
#include "commands/dispatcher.h"
#include "context/app_context.h"
#include "context/shell_commands.h"

namespace ovix::app {

namespace {

namespace req = platform::request;

const json::Json* argument(const platform::CommandRequest& request, const char* key) {
  const auto* object = std::get_if<json::Json>(&request.payload);
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string_view command_part(std::string_view key) {
  const auto bar = key.find('|');
  return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

std::string invalid_args(std::string_view key, std::string_view arg, const std::string& reason) {
  return ovix::format("invalid args `{}` for command `{}`: {}", arg, command_part(key), reason);
}

// A required text argument, or the "invalid args" rejection text.
Result<std::string> text_argument(const platform::CommandRequest& request, const char* key) {
  const auto* value = argument(request, key);
  if (!value) return fail(invalid_args(request.name, key, json::missing_field(key)));
  auto text = json::read_string(*value);
  if (!text) return fail(invalid_args(request.name, key, text.error()));
  return text;
}

void answer(const platform::Responder& responder, const Status& done) {
  if (done) {
    responder.resolve_json("null");
  } else {
    responder.reject(done.error());
  }
}

std::uint64_t next_listener_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

void run_event_command(const core::App& app, const platform::CommandRequest& request, const platform::Responder& responder) {
  const std::string_view key = request.name;
  auto event = text_argument(request, "event");
  if (!event) return (void)responder.reject(event.error());
  if (key == shell_command::EVENT_LISTEN) {
    // Delivering events to the page is the backend's; the program only hands out the id.
    responder.resolve_json(std::to_string(next_listener_id()));
  } else if (key == shell_command::EVENT_UNLISTEN) {
    responder.resolve_json("null");
  } else {
    // A page's event reaches the pages only, never the program's own listeners (such as the
    // incoming-link one), so a page cannot act as the system.
    const auto* payload = argument(request, "payload");
    answer(responder, app.platform().events().emit_to_all(*event, payload ? json::dump(*payload) : "null"));
  }
}

void run_window_command(const core::App& app, const platform::CommandRequest& request, const std::string& target,
                        const platform::Responder& responder) {
  const std::string_view key = request.name;
  auto& windows = app.platform().windows();
  auto send = [&](platform::WindowRequest window_request) { answer(responder, windows.request(target, std::move(window_request))); };
  if (key == shell_command::WINDOW_CLOSE) {
    // A close request, so the main window's hide-to-tray applies as for the user's own close.
    send(req::Close{});
  } else if (key == shell_command::WINDOW_HIDE) {
    send(req::Hide{});
  } else if (key == shell_command::WINDOW_SHOW) {
    send(req::Show{});
  } else if (key == shell_command::WINDOW_MINIMIZE) {
    send(req::Minimize{});
  } else if (key == shell_command::WINDOW_SET_FOCUS) {
    send(req::Focus{});
  } else if (key == shell_command::WINDOW_TOGGLE_MAXIMIZE) {
    send(req::ToggleMaximize{});
  } else if (key == shell_command::WINDOW_START_DRAGGING) {
    send(req::StartDragging{});
  } else if (key == shell_command::WINDOW_IS_MAXIMIZED) {
    auto maximized = windows.is_maximized(target);
    if (maximized) {
      responder.resolve_json(*maximized ? "true" : "false");
    } else {
      responder.reject(maximized.error());
    }
  } else if (key == shell_command::WINDOW_SET_TITLE) {
    auto title = text_argument(request, "value");
    if (!title) return (void)responder.reject(title.error());
    send(req::SetTitle{*title});
  } else if (key == shell_command::WINDOW_SET_THEME) {
    const auto* value = argument(request, "value");
    std::optional<platform::Theme> theme;
    if (value && !value->is_null()) {
      auto word = json::read_string(*value);
      if (!word) return (void)responder.reject(invalid_args(key, "value", word.error()));
      if (*word == "light") {
        theme = platform::Theme::Light;
      } else if (*word == "dark") {
        theme = platform::Theme::Dark;
      } else {
        return (void)responder.reject(
            invalid_args(key, "value", json::invalid_value(*value, "one of `light`, `dark`")));
      }
    }
    send(req::SetTheme{theme});
  } else {
    responder.reject(command_not_found_text(key));
  }
}

bool is_granted_shell_command(std::string_view key) {
  for (auto granted : GRANTED_SHELL_COMMANDS) {
    if (granted == key) return true;
  }
  return false;
}

}  // namespace

void route_page_command(const core::App& app, platform::CommandRequest request, platform::Responder responder) {
  const auto* context = app.context();
  const std::string key = request.name;
  if (!context) return (void)responder.reject(command_not_allowed_text(key));

  const bool window_command = is_window_module_command(key);
  std::optional<std::string> target;
  if (window_command) {
    if (const auto* label = argument(request, "label")) {
      if (!label->is_string()) return (void)responder.reject(invalid_args(key, "label", json::invalid_type(*label, "a string")));
      target = label->get<std::string>();
    }
  }
  const auto& caller = request.caller;
  GateRequest gate{key, caller.window_label, caller.webview_label, PageCaller::from_url(caller.origin),
                   target ? std::optional<std::string_view>(*target) : std::nullopt};
  if (auto granted = gate_command(context->command_access, gate); !granted) {
    return (void)responder.reject(granted.error());
  }

  if (is_granted_shell_command(key)) {
    if (window_command) return run_window_command(app, request, target.value_or(caller.window_label), responder);
    return run_event_command(app, request, responder);
  }
  if (!commands::invoke_handler(app, std::move(request), responder)) responder.reject(command_not_found_text(key));
}

platform::CommandSink make_command_router(const core::App& app) {
  return [app](platform::CommandRequest request, platform::Responder responder) {
    route_page_command(app, std::move(request), std::move(responder));
  };
}

}  // namespace ovix::app
