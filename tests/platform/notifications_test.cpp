// The body of a notification as the service is given it, so that the user reads what was typed.
#include <gtest/gtest.h>

#include "platform/notifications.h"

namespace ovix::platform {
namespace {

TEST(NotificationBody, IsEscapedForAServiceThatReadsMarkupAndOnlyForThatOne) {
  struct Case {
    std::string typed;
    bool reads_markup;
    std::string sent;
  };
  const Case cases[] = {
      {"<b>x</b> & y", true, "&lt;b&gt;x&lt;/b&gt; &amp; y"},
      {"if a<b & c>d then <i>z</i>", true, "if a&lt;b &amp; c&gt;d then &lt;i&gt;z&lt;/i&gt;"},
      {"\"quoted\" and 'single'", true, "&quot;quoted&quot; and &#39;single&#39;"},
      // An entity typed as text is shown as typed, not as the character it names.
      {"&amp; &#60; &lt;", true, "&amp;amp; &amp;#60; &amp;lt;"},
      {"Caf\u00e9 \u2014 \u2713 \u65e5\u672c", true, "Caf\u00e9 \u2014 \u2713 \u65e5\u672c"},
      {"line one\nline two", true, "line one\nline two"},
      {"", true, ""},
      {"<b>x</b> & y \"q\"", false, "<b>x</b> & y \"q\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notification_body_for_service(c.typed, c.reads_markup), c.sent) << c.typed << " " << c.reads_markup;
  }
}

}  // namespace
}  // namespace ovix::platform
