// The sim's windows answer as the desktop's do: the close rule both backends share, and the badge
// count this desktop refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace ovix::platform {
namespace {

using sim::SimPlatform;

TEST(SimWindows, AClosePassesUnlessAListenerRefusesWhoeverAsks) {
  SimPlatform sim;
  bool refuse = true;
  std::vector<std::string> heard;
  // While refuse is set, the listener records and prevents each close request. A user's close and
  // the program's Close request pass through it alike, and keeps-loop shows that unasked windows
  // stay.
  auto listener = [&](const std::string& label, const WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested) heard.push_back(label);
    return e.kind == WindowEventKind::CloseRequested && refuse ? EventDecision::Prevent : EventDecision::Proceed;
  };
  for (const char* label : {"by-user", "by-request", "keeps-loop"}) {
    ASSERT_TRUE(sim.windows().create(WindowSpec{.label = label, .on_event = listener}));
  }
  EXPECT_EQ(sim.sim_windows().user_close("by-user"), EventDecision::Prevent);
  // The request succeeds even when the listener refuses it; the window is simply kept.
  ASSERT_TRUE(sim.windows().request("by-request", request::Close{}));
  EXPECT_EQ(sim.windows().labels(), (std::vector<std::string>{"by-user", "by-request", "keeps-loop"}));

  refuse = false;
  EXPECT_EQ(sim.sim_windows().user_close("by-user"), EventDecision::Proceed);
  ASSERT_TRUE(sim.windows().request("by-request", request::Close{}));
  EXPECT_EQ(sim.windows().labels(), (std::vector<std::string>{"keeps-loop"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"by-user", "by-request", "by-user", "by-request"}));
}

TEST(SimWindows, ABadgeCountIsRefusedAsOnThisDesktop) {
  SimPlatform sim;
  ASSERT_TRUE(sim.windows().create(WindowSpec{.label = "main"}));
  // Setting a count and clearing it with an empty optional are both refused, with the same text
  // that badge_count_refused gives.
  for (const auto count : {std::optional<std::int64_t>(3), std::optional<std::int64_t>()}) {
    const auto st = sim.windows().request("main", request::SetBadgeCount{count});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), badge_count_refused().error());
  }
}

}  // namespace
}  // namespace ovix::platform
