#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/task_runtime.h"
#include "support/latch.h"
#include "support/process_threads.h"

namespace ovix::core {
namespace {

using testing::Latch;

using ovix::testing::process_threads;

// Collects the outcomes of blocking jobs as they reach the workers.
struct Outcomes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;

  template <class T>
  std::function<void(Result<T>)> sink(std::function<std::string(const T&)> show) {
    return [this, show](Result<T> r) {
      std::lock_guard lock(mutex);
      seen.push_back(r ? show(*r) : "failed: " + r.error());
      changed.notify_all();
    };
  }
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, testing::hang_guard, [&] { return seen.size() >= n; });
    return seen;
  }
};

std::string show_int(const int& v) { return std::to_string(v); }

TEST(TaskRuntime, AJobThatThrowsIsReportedWithTheRuntimesTexts) {
  core::TaskRuntime runtime;
  Outcomes outcomes;
  runtime.spawn_blocking<int>([]() -> int { throw std::runtime_error("disk \"gone\""); }, outcomes.sink<int>(show_int));
  auto seen = outcomes.wait_for(1);
  runtime.spawn_blocking<int>([]() -> int { throw 42; }, outcomes.sink<int>(show_int));
  seen = outcomes.wait_for(2);
  runtime.spawn_blocking<int>([] { return 7; }, outcomes.sink<int>(show_int));
  seen = outcomes.wait_for(3);
  runtime.shutdown();
  // Ids count up from 1 in submission order.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(failed: task 1 panicked with message "disk \"gone\"")",
                                            "failed: task 2 panicked", "7"}));
}

// The system may refuse a thread. The job it was for fails with the runtime's text, the pool keeps
// no empty thread and no count one too high (the next job gets a thread of its own and runs), and
// shutting down joins only real threads.
TEST(TaskRuntime, AThreadTheSystemRefusesFailsItsJobAndLeavesThePoolSound) {
  std::atomic<int> refuse{0};
  core::RuntimeOptions options{.workers = 1, .max_blocking_threads = 1, .keep_alive = std::chrono::seconds(10)};
  options.start_thread = [&refuse](std::function<void()> body) {
    if (refuse.load() > 0) {
      --refuse;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
  core::TaskRuntime runtime(options);
  Outcomes outcomes;
  refuse = 1;
  runtime.spawn_blocking<int>([] { return 1; }, outcomes.sink<int>(show_int));
  auto seen = outcomes.wait_for(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("failed: task 1 panicked with message \"failed to start a thread: ", 0), 0u) << seen[0];
  EXPECT_EQ(runtime.blocking_threads(), 0u);

  // With a pool of one, a count left one too high would leave this job waiting for ever.
  runtime.spawn_blocking<int>([] { return 2; }, outcomes.sink<int>(show_int));
  seen = outcomes.wait_for(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "2");
  runtime.shutdown();
}

TEST(TaskRuntime, WithNoWorkerAtAllTasksAreRefusedNotQueued) {
  core::RuntimeOptions options;
  options.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  core::TaskRuntime runtime(options);
  EXPECT_FALSE(runtime.spawn([] {}));
  runtime.shutdown();
}

TEST(TaskRuntime, AJobSubmittedAfterShutdownIsCancelled) {
  core::TaskRuntime runtime;
  runtime.shutdown();
  Outcomes outcomes;
  bool ran = false;
  runtime.spawn_blocking<int>(
      [&] {
        ran = true;
        return 1;
      },
      outcomes.sink<int>(show_int));
  EXPECT_EQ(outcomes.wait_for(1), std::vector<std::string>{"failed: task 1 was cancelled"});
  EXPECT_FALSE(ran);
  EXPECT_FALSE(runtime.spawn([] {}));
}

// One job may wait for minutes; a pool that did not grow would leave the others queued behind it.
TEST(TaskRuntime, TheBlockingPoolGrowsSoWaitingJobsNeverQueueBehindEachOther) {
  const std::size_t before = process_threads();
  {
    core::TaskRuntime runtime(
        core::RuntimeOptions{.workers = 2, .max_blocking_threads = 512, .keep_alive = std::chrono::seconds(10)});
    constexpr int jobs = 12;
    Latch release;
    std::atomic<int> waiting{0};
    std::mutex m;
    std::condition_variable all_waiting;
    Outcomes outcomes;
    for (int i = 0; i < jobs; ++i) {
      runtime.spawn_blocking<int>(
          [&, i] {
            {
              std::lock_guard lock(m);
              ++waiting;
              all_waiting.notify_all();
            }
            release.wait();
            return i;
          },
          outcomes.sink<int>(show_int));
    }
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(all_waiting.wait_for(lock, testing::hang_guard, [&] { return waiting.load() == jobs; }));
    }
    EXPECT_EQ(runtime.blocking_threads(), static_cast<std::size_t>(jobs));
    release.open();
    EXPECT_EQ(outcomes.wait_for(jobs).size(), static_cast<std::size_t>(jobs));
    runtime.shutdown();
    EXPECT_EQ(runtime.blocking_threads(), 0u);
  }
  EXPECT_EQ(process_threads(), before);  // nothing left running
}

TEST(TaskRuntime, IdlePoolThreadsLeaveAndNewJobsStillRun) {
  core::TaskRuntime runtime(
      core::RuntimeOptions{.workers = 1, .max_blocking_threads = 4, .keep_alive = std::chrono::milliseconds(1)});
  Outcomes outcomes;
  runtime.spawn_blocking<int>([] { return 1; }, outcomes.sink<int>(show_int));
  outcomes.wait_for(1);
  const auto deadline = std::chrono::steady_clock::now() + testing::hang_guard;
  while (runtime.blocking_threads() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(runtime.blocking_threads(), 0u);
  runtime.spawn_blocking<int>([] { return 2; }, outcomes.sink<int>(show_int));
  EXPECT_EQ(outcomes.wait_for(2), (std::vector<std::string>{"1", "2"}));
}

TEST(TaskRuntime, ShutdownRunsQueuedContinuationsBeforeItReturns) {
  core::TaskRuntime runtime;
  Latch started, release;
  Outcomes outcomes;
  runtime.spawn_blocking<int>(
      [&] {
        started.open();
        release.wait();
        return 5;
      },
      outcomes.sink<int>(show_int));
  started.wait();  // a job still queued at shutdown would be cancelled instead
  std::thread opener([&] { release.open(); });
  runtime.shutdown();  // waits for the running job, then for its continuation
  opener.join();
  std::lock_guard lock(outcomes.mutex);
  EXPECT_EQ(outcomes.seen, std::vector<std::string>{"5"});
}

}  // namespace
}  // namespace ovix::core
