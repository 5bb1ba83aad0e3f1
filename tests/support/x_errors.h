#pragma once
// Requests of a test's own X client whose refusal is an answer, not a fault: the server's errors
// are recorded instead of ending the process.
#include <X11/Xlib.h>

namespace ovix::testing {

inline int& last_x_error() {
  static int code = 0;
  return code;
}

// For XSetErrorHandler.
inline int record_x_error(Display*, XErrorEvent* error) {
  last_x_error() = error->error_code;
  return 0;
}

// Runs `requests` on `display` and waits for the server's answers: true when it refused none.
template <class Requests>
bool x_requests_accepted(Display* display, Requests&& requests) {
  last_x_error() = 0;
  requests();
  XSync(display, False);
  return last_x_error() == 0;
}

}  // namespace ovix::testing
