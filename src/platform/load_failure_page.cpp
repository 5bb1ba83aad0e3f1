/*
 * Builds a self-contained HTML error page from fixed markup plus the escaped reason and retry URL.
 */
#include "platform/load_failure_page.h"

#include "base/text.h"

namespace ovix::platform {

std::string load_failure_page(std::string_view url, std::string_view reason) {
  // The policy allows nothing but the inline style block, so the page runs no script and fetches
  // nothing.
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>Ovix</title><style>"
      "html{color-scheme:light dark}"
      "body{font:15px system-ui,sans-serif;display:flex;flex-direction:column;align-items:center;"
      "justify-content:center;min-height:90vh;margin:0;text-align:center}"
      "h1{font-size:20px;font-weight:600}p{max-width:36em;opacity:.75}"
      "a{display:inline-block;margin-top:12px;padding:8px 18px;border-radius:8px;border:1px solid;"
      "color:inherit;text-decoration:none}"
      "</style></head><body><h1>Unable to load this page</h1><p id=\"reason\">";
  // An empty reason is replaced by a generic connectivity hint.
  page += escape_markup(reason.empty() ? std::string_view("Check your internet connection and try again.") : reason);
  page += "</p><a id=\"retry\" href=\"";
  // The URL goes inside the double-quoted href and is escaped in the same way as the reason.
  page += escape_markup(url);
  page += "\">Try again</a></body></html>";
  return page;
}

}  // namespace ovix::platform
