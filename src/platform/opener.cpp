/*
 * Turns the waitpid status of an opener process into a Status with a short reason.
 */
#include "platform/opener.h"

#include <sys/wait.h>

#include "base/format.h"

namespace ovix::platform {

Status opener_outcome(std::string_view program, std::optional<int> wait_status) {
  if (!wait_status) return ok_status();
  const int status = *wait_status;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return ok_status();
    return fail(ovix::format("{} exited with status {}", program, WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return fail(ovix::format("{} was ended by signal {}", program, WTERMSIG(status)));
  // Reached only when the status is neither an exit nor a signal, for example a stopped process.
  return fail(ovix::format("{} ended abnormally", program));
}

}  // namespace ovix::platform
