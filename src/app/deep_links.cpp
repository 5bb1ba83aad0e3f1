/*
 * Turns deep-link URLs into actions: route_deep_link classifies each one, and handle_deep_link
 * toggles the notch, shows the main window and tells the page to navigate, completes a sign-in, or
 * logs a warning. Links arrive either as a JSON array on the deep-link app event or as arguments
 * of a second start. on_second_instance re-announces a lone link argument on that event, so it
 * reaches handle_deep_link only through the listener that install_deep_link_listener registers.
 */
#include "app/deep_links.h"

#include <type_traits>

#include "config/deep_link_route.h"
#include "app/windows.h"
#include "auth/sign_in.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "notch/panel.h"
#include "platform/single_instance.h"
#include "url/url.h"

namespace ovix::app {

// Any action that is not one of the three known kinds falls to the final branch and is only
// logged.
void handle_deep_link(const core::App& app, const std::string& url) {
  std::visit(
      [&](const auto& action) {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, config::DeepLinkNotch>) {
          notch::toggle_notch_window(app);
        } else if constexpr (std::is_same_v<A, config::DeepLinkNavigate>) {
          // The window is shown before the page is told the path; the path goes out as a quoted
          // JSON string and the emit result is ignored.
          core::show_main_window(app);
          (void)app.platform().events().emit_to_all("desktop:navigate", json::quote(action.path));
        } else if constexpr (std::is_same_v<A, config::DeepLinkAuthCallback>) {
          // A rejected sign-in callback is only logged; nothing is sent back to the page.
          if (auto done = auth::complete_sign_in_callback(app, action.code, action.state); !done) {
            log_warning(log_target::lib, ovix::format("desktop auth deep link rejected: {}", done.error()));
          }
        } else {
          log_warning(log_target::lib, "ignored unrecognized deep link");
        }
      },
      config::route_deep_link(url));
}

namespace {

// The URLs of a "deep-link://new-url" payload, or none when it is not an array of URL texts.
std::optional<std::vector<std::string>> read_url_list(const std::string& payload_json) {
  auto parsed = json::parse(payload_json);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return std::nullopt;
    auto url = url::Url::parse(item.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(url->serialize());
  }
  return urls;
}

}  // namespace

// An empty array or an unreadable payload does nothing.
void on_deep_link_urls(const core::App& app, const std::string& payload_json) {
  auto urls = read_url_list(payload_json);
  if (!urls) return;
  for (const auto& url : *urls) handle_deep_link(app, url);
}

void install_deep_link_listener(const core::App& app) {
  (void)app.platform().events().listen_app(platform::kDeepLinkEvent,
                                           [app](const std::string& payload) { on_deep_link_urls(app, payload); });
}

void on_second_instance(const core::App& app, const std::vector<std::string>& args, const std::filesystem::path&) {
  // A lone argument that is a link of our scheme (in any letter case) is announced as a new URL,
  // which handles it; it is then not handled a second time below.
  bool announced = false;
  // args[0] is the program path, so a size of 2 means exactly one argument.
  if (args.size() == 2) {
    if (auto url = url::Url::parse(args[1]); url && url->scheme() == config::DEEP_LINK_SCHEME) {
      (void)app.platform().events().emit_app(platform::kDeepLinkEvent,
                                             json::dump(json::Json::array({url->serialize()})));
      announced = true;
    }
  }
  core::show_main_window(app);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (announced && i == 1) continue;
    if (args[i].size() >= 7 && args[i].starts_with("ovix://")) handle_deep_link(app, args[i]);
  }
}

}  // namespace ovix::app
