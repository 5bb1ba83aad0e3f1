#pragma once
// Window work that must not be split across threads.
#include <functional>
#include <utility>

#include "core/app.h"

namespace ovix::core {

// Runs `work` on the main thread: at once when called there, else posted whole to the main loop,
// so the requests it makes reach the window together and in order (dropped when the loop takes
// no more posts: the program is going away).
inline void on_main_thread(const App& app, std::function<void()> work) {
  auto& loop = app.platform().loop();
  if (loop.is_main_thread()) {
    work();
    return;
  }
  (void)loop.post(std::move(work));
}

}  // namespace ovix::core
