// The result of one run of the system's opener, from what the system reported for its process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "platform/opener.h"

namespace ovix::platform {
namespace {

TEST(OpenerOutcome, OnlyExitStatusZeroOrStillRunningIsSuccess) {
  struct Case {
    std::optional<int> wait_status;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {W_EXITCODE(0, 0), std::nullopt},
      {W_EXITCODE(3, 0), "xdg-open exited with status 3"},
      {W_EXITCODE(4, 0), "xdg-open exited with status 4"},
      {W_EXITCODE(0, SIGKILL), "xdg-open was ended by signal 9"},
  };
  for (const auto& c : cases) {
    const auto outcome = opener_outcome("xdg-open", c.wait_status);
    if (!c.failure) {
      EXPECT_TRUE(outcome);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), *c.failure);
    }
  }
}

}  // namespace
}  // namespace ovix::platform
