#include "platform/load_failure_page.h"

#include <gtest/gtest.h>

namespace ovix::platform {
namespace {

// The URL and the reason come from outside (a path the page chose, the network's error text):
// neither may end its element or attribute and add markup of its own.
TEST(LoadFailurePage, EscapesTheReasonAndTheLinkAndRunsNoScript) {
  const std::string page = load_failure_page(R"(https://app.example/a?"b'=<c>&d)", "<script>alert(1)</script> & 'x'");
  EXPECT_NE(page.find(R"(<p id="reason">&lt;script&gt;alert(1)&lt;/script&gt; &amp; &#39;x&#39;</p>)"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(R"(<a id="retry" href="https://app.example/a?&quot;b&#39;=&lt;c&gt;&amp;d">Try again</a>)"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

TEST(LoadFailurePage, AnEmptyReasonGivesTheUsualAdvice) {
  EXPECT_NE(load_failure_page("https://app.example/", "").find("Check your internet connection and try again."),
            std::string::npos);
}

}  // namespace
}  // namespace ovix::platform
