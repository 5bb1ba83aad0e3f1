#pragma once
// The navigation and new-window handlers every window of the program puts on its webview.
#include <string>

#include "core/app.h"
#include "platform/webview.h"

namespace ovix::core {

// true lets the webview load `url`; a URL that belongs in the browser is opened there instead.
bool on_navigation_request(const App& app, const std::string& url);

// Opens http, https, mailto and tel URLs in the browser; the webview never gets a window of its own.
platform::NewWindowResponse on_new_window_request(const App& app, const std::string& url,
                                                  const platform::NewWindowFeatures& features);

}  // namespace ovix::core
