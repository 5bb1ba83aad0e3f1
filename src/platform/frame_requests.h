#pragma once
// Which requests any frame of ours may make at all, whatever page or window it belongs to. The
// engine's web processes apply it to every request they are about to send, redirects included,
// before the engine follows them. (A redirect to a local file never gets this far: the web
// process refuses it itself.)
#include <string_view>

namespace ovix::platform {

// True when `url` (as the engine hands it over) names a scheme a frame of ours may request:
// http(s) and ws(s) for the web, data:, blob: and about: for the documents pages make themselves,
// and `own_page_scheme`, under which the program serves its own pages (empty: none). Everything
// else (file:, ftp:, resource:, our deep-link scheme, ...) and a text without a scheme is refused.
bool frame_may_request(std::string_view url, std::string_view own_page_scheme);

}  // namespace ovix::platform
