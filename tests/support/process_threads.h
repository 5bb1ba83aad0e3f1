#pragma once
// The number of threads the test process has now, for tests that check nothing is left running.
#include <cstddef>
#include <filesystem>
#include <thread>

namespace ovix::testing {

inline std::size_t process_threads() {
  // A sanitizer's runtime may start a thread of its own at the first thread the test makes;
  // start (and end) one first, so the count compares the program's threads alone.
  static const bool warmed_up = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed_up;
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace ovix::testing
