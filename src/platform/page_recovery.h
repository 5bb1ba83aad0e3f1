#pragma once
// How a window gets a page back when the engine loses it: a top-frame load that failed, or the
// web process that showed the page ending. Both backends act on these answers.
#include <string_view>

#include "platform/webview.h"

namespace ovix::platform {

// What the engine tells of a top-frame load that failed.
struct FailedLoad {
  std::string_view url;             // the address that failed to load
  std::string_view refused_prefix;  // the address a load the program refused is turned into
  bool interrupted = false;         // cut short by another load or by a policy change
  std::string_view shown_url;       // the document the window shows, empty before its first one
  std::string_view own_url;         // the window's own page
};

enum class FailedLoadStep {
  Ignore,           // the program's own refusal or a load cut short: nothing went wrong
  KeepPage,         // the window keeps the document it shows
  ShowFailurePage,  // the window's own page failed and it has no other: report it, show the reason
  LoadOwnPage,      // the window has no page yet: it gets its own
};

// A failed load never leaves a window on the engine's error page: a refused or failed navigation
// leaves the page that was there, a window without one gets its own page, and only its own page
// failing while it shows none is a failure the program hears of. "about:blank" counts as none.
FailedLoadStep after_failed_load(const FailedLoad& load);

// The page a window loads once the web process showing it has ended (a crash, too much memory):
// its own page again, not the address it was on, so the program comes back by itself.
const PageLocation& page_after_process_end(const PageLocation& own);

}  // namespace ovix::platform
