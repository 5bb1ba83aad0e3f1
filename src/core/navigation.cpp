#include "core/navigation.h"

#include "config/url_rules.h"

namespace ovix::core {

namespace {

// A browser that cannot be started changes nothing for the page, so the failure is dropped.
auto opener_of(const App& app) {
  return [&app](const std::string& url) { app.platform().opener().open_url(url, [](const Status&) {}); };
}

}  // namespace

bool on_navigation_request(const App& app, const std::string& url) {
  return config::handle_navigation_request(url, opener_of(app));
}

platform::NewWindowResponse on_new_window_request(const App& app, const std::string& url,
                                                  const platform::NewWindowFeatures& /*features*/) {
  config::handle_new_window_request(url, opener_of(app));
  return platform::NewWindowResponse::Deny;
}

}  // namespace ovix::core
