#include "platform/event_loop.h"

namespace ovix::platform {

void EventLoop::request_exit(int code) {
  if (is_main_thread()) {
    handle_exit_request(code);
  } else {
    (void)post([this, code] { handle_exit_request(code); });
  }
}

void EventLoop::request_exit_without_code() { handle_exit_request(std::nullopt); }

void EventLoop::handle_exit_request(std::optional<int> code) {
  on_exit_request(code);
  // The program is on its way out: a second request neither asks the handler again nor changes
  // the code.
  if (exit_code_) return;
  auto decision = EventDecision::Proceed;
  if (run_handler_) decision = run_handler_(RunEvent{RunEventKind::ExitRequested, code});
  if (decision == EventDecision::Prevent) return;
  exit_code_ = code.value_or(0);
  if (run_handler_) run_handler_(RunEvent{RunEventKind::Exit, exit_code_});
  do_quit();
}

void after_window_gone(EventLoop& loop, std::size_t windows_left, bool tearing_down) {
  if (windows_left == 0 && !tearing_down) loop.request_exit_without_code();
}

}  // namespace ovix::platform
