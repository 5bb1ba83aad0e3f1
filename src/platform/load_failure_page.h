#pragma once
// What a window shows in place of its own page when that page could not be loaded and there is no
// earlier page to keep: the reason, and a link that loads the page again. Without it a frameless
// window would be left on the engine's error page with no way back.
#include <string>
#include <string_view>

namespace ovix::platform {

// A complete HTML document. `url` is the page that failed (the link's target); `reason` is the
// engine's message. Both are escaped; the document runs no script and loads nothing.
std::string load_failure_page(std::string_view url, std::string_view reason);

}  // namespace ovix::platform
