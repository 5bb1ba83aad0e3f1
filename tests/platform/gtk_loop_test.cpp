// The desktop backend's main-thread loop as it shuts down: no display needed, only GLib's loop.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/gtk/loop.h"

namespace ovix::platform::gtk {
namespace {

// A background thread's question that reaches the loop just before it closes is answered by the
// close itself with the loop's own error, not left to run out its time-out.
TEST(GtkLoopQueries, AQueryPostedBeforeTheLoopClosesFailsWithTheLoopsOwnError) {
  GtkLoop loop;
  const auto guard_against_a_hang = std::chrono::seconds(60);
  std::optional<Result<int>> answer;
  std::thread asker([&] { answer.emplace(loop.query<int>([] { return 1; }, guard_against_a_hang)); });
  // The first post schedules the loop's drain on the default context: then the query is queued.
  const auto deadline = std::chrono::steady_clock::now() + guard_against_a_hang;
  while (!g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(g_main_context_pending(nullptr));
  loop.close();
  asker.join();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), EventLoop::loop_shut_down_text);
  // The drain that was scheduled finds nothing left to run.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace ovix::platform::gtk
