/*
 * Checks frame_may_request against a table of URLs, each paired with whether a frame may load it
 * when the program's own page scheme is "ovix-app", then checks what is left when that scheme is
 * empty. The table shows that a scheme is matched whatever its letter case and must match whole,
 * so ovix-app-x is refused. It also shows that text with no scheme, a scheme starting with a digit
 * or a scheme holding a space is refused.
 */
#include "platform/frame_requests.h"

#include <gtest/gtest.h>

#include <string>

namespace ovix::platform {
namespace {

struct Case {
  const char* url;
  bool allowed;
};

// What a frame may request: the web, the documents pages make themselves and our own pages; never
// a local file or anything else the engine would read on its own.
TEST(FrameMayRequest, AllowsTheWebAndThePagesOwnDocumentsAndRefusesEverythingElse) {
  const Case cases[] = {
      {"https://localhost:48931/desktop/notch", true},
      {"http://127.0.0.1:8080/frame", true},
      {"HTTPS://example.com/", true},
      {"wss://example.com/stream", true},
      {"data:text/html,<p>x</p>", true},
      {"blob:https://example.com/1b4e28ba-2fa1-11d2", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"ovix-app://localhost/index.html", true},
      {"OVIX-APP://refused/", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"file://localhost/etc/passwd", false},
      {"ftp://example.com/a", false},
      {"resource:///org/gtk/libgtk/theme/Adwaita/gtk.css", false},
      {"filesystem:https://example.com/temporary/a", false},
      {"ovix://auth/callback?code=1", false},
      {"ovix-app-x://localhost/", false},
      {"mailto:a@example.com", false},
      {"javascript:alert(1)", false},
      {"view-source:https://example.com/", false},
      {"", false},
      {":no-scheme", false},
      {"/relative/path", false},
      {"1http://example.com/", false},
      {"ht tp://example.com/", false},
  };
  for (const auto& c : cases) {
    // The URL is streamed into the failure message so that a failing case names itself.
    EXPECT_EQ(frame_may_request(c.url, "ovix-app"), c.allowed) << c.url;
  }
}

TEST(FrameMayRequest, WithoutAPageSchemeOfOurOwnOnlyTheWebIsLeft) {
  // An empty page scheme lets in no page of the program's own: even "://x", whose scheme is empty,
  // is refused, while https still passes.
  EXPECT_FALSE(frame_may_request("ovix-app://localhost/", ""));
  EXPECT_FALSE(frame_may_request("://x", ""));
  EXPECT_TRUE(frame_may_request("https://example.com/", ""));
}

}  // namespace
}  // namespace ovix::platform
