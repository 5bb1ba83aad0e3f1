#include "platform/lifecycle.h"

#include <exception>

#include "base/format.h"
#include "base/log.h"

namespace ovix::platform {

Status start_program(const AppWiring& wiring, const RunEventHandler& on_run_event,
                     const std::function<void(const StartFailure&)>& end_process) {
  if (wiring.setup) {
    Status set_up = ok_status();
    try {
      set_up = wiring.setup();
    } catch (const std::exception& e) {
      set_up = fail(e.what());
    }
    if (!set_up) {
      end_process(StartFailure{ovix::format("error while running Ovix Desktop: {}", set_up.error())});
      return set_up;
    }
  }
  if (on_run_event) on_run_event(RunEvent{RunEventKind::Ready, std::nullopt});
  return ok_status();
}

void leave_program(Platform& platform, const AppWiring& wiring, const std::function<void()>& take_down_windows) {
  platform.loop().close();
  if (wiring.shutdown) {
    try {
      wiring.shutdown();
    } catch (const std::exception& e) {
      log_error(log_target::lib, ovix::format("shutting down failed: {}", e.what()));
    }
  }
  // No service's answer can be heard from here on: the pages are told now, while they are there.
  platform.notifications().drop_pending();
  // The program's own work has ended: no key may reach it any more, and none stays taken from
  // other applications while the windows go.
  platform.shortcuts().stop();
  if (take_down_windows) take_down_windows();
  platform.stores().save_all_at_exit();
}

}  // namespace ovix::platform
