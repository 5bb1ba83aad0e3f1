#pragma once
// Starting a thread without an exception: the system's reason comes back as a value, so the
// caller decides how the program goes on without the thread.
#include <system_error>
#include <thread>
#include <utility>

#include "base/result.h"

namespace ovix {

template <class Thread = std::thread, class Body>
Result<Thread> start_thread(Body&& body) {
  try {
    return Thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

}  // namespace ovix
