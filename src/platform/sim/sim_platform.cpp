/*
 * Runs a whole program on the simulated facilities for tests. The constructor picks the root
 * folder, which is a fresh temporary folder when none is given, and builds the stores under the
 * system's data folder. `build` keeps the wiring, sets the local page origin and the event
 * listening rule, and answers as a second instance when one was simulated. `start` runs program
 * start-up and keeps any failure, and `run` adds pumping until an exit code appears, then
 * `shut_down`. `invoke` routes a page command through the wiring's command handler and pumps until
 * the reply arrives.
 */
#include "platform/sim/sim_platform.h"

#include <atomic>
#include <mutex>
#include <random>

#include <unistd.h>

#include "base/exit_code.h"
#include "base/format.h"
#include "platform/lifecycle.h"

namespace ovix::platform::sim {
namespace fs = std::filesystem;

namespace {

fs::path make_temp_root() {
  // The process id, a random-device value and this counter together keep folder names apart across
  // processes and within one.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto dir =
      fs::temp_directory_path() / ovix::format("ovix-sim-{}-{}-{}", static_cast<unsigned>(::getpid()), rd(), counter++);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

SimPlatform::SimPlatform(fs::path root)
    : root_(root.empty() ? make_temp_root() : std::move(root)), owns_root_(root.empty()), system_(root_) {
  // Built in the body because it needs `system_` and `events_` to exist first; the data folder is
  // root/"data".
  stores_ = std::make_unique<StoreFacility>(system_.data_dir(), announce_to_pages(events_));
}

SimPlatform::~SimPlatform() {
  // Stops the clock before any member is destroyed.
  clock_.stop();
  if (owns_root_) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }
}

Result<bool> SimPlatform::build(AppWiring wiring) {
  wiring_ = std::move(wiring);
  if (!wiring_.page_scheme.empty()) windows_.set_local_page_origin(wiring_.page_scheme + "://" + wiring_.page_host);
  events_.set_listening_rule(wiring_.may_listen);
  // True means this launch handed its arguments to the running instance, which `handed_over()`
  // then reports.
  if (running_instance_args_) {
    handed_over_ = running_instance_args_;
    return true;
  }
  return false;
}

Status SimPlatform::start(RunEventHandler on_run_event) {
  loop_.set_run_handler(on_run_event);
  // Records only whether the wiring has a set-up function, not whether it succeeded.
  setup_ran_ = static_cast<bool>(wiring_.setup);
  // The process is not ended here: the failure is kept for the test, and `run` returns its code.
  auto started =
      start_program(wiring_, on_run_event, [this](const StartFailure& failure) { start_failure_ = failure; });
  if (!started) setup_error_ = started.error();
  return started;
}

int SimPlatform::run(RunEventHandler on_run_event) {
  // A failure that produced no `StartFailure` still ends with `kStartFailedExitCode`.
  if (!start(std::move(on_run_event))) return start_failure_ ? start_failure_->exit_code : kStartFailedExitCode;
  while (!loop_.exit_code()) {
    // If `pump_until` returns false, the loop ends even without an exit code, and `run` then
    // returns 0.
    if (!loop_.pump_until([this] { return loop_.exit_code().has_value(); }, std::chrono::hours(24))) break;
  }
  shut_down();
  return loop_.exit_code().value_or(0);
}

void SimPlatform::shut_down() {
  // Makes this a one-time step, so a test's own call followed by `run` does not shut down twice.
  if (shut_down_) return;
  shut_down_ = true;
  leave_program(*this, wiring_, [this] { windows_.destroy_all(); });
}

void SimPlatform::invoke_async(const std::string& label, const std::string& command, CommandPayload payload,
                               std::function<void(CommandReply)> on_reply) {
  // Read from the address the window shows, as the desktop backend asks its engine at each call.
  CommandRequest req{command, std::move(payload), CommandCaller{label, label, windows_.current_origin(label)}};
  Responder responder(command, std::move(on_reply));
  if (!wiring_.commands) {
    responder.reject("no command handler installed");
    return;
  }
  wiring_.commands(std::move(req), std::move(responder));
}

std::optional<CommandReply> SimPlatform::invoke(const std::string& label, const std::string& command,
                                                CommandPayload payload) {
  // Shared ownership keeps the slot alive for a reply that comes after `invoke` has returned. The
  // mutex guards it against a reply delivered on another thread.
  auto reply = std::make_shared<std::optional<CommandReply>>();
  auto mutex = std::make_shared<std::mutex>();
  invoke_async(label, command, std::move(payload), [reply, mutex](CommandReply r) {
    std::lock_guard lock(*mutex);
    *reply = std::move(r);
  });
  // No deadline is passed. When the reply never comes, the returned optional is empty.
  loop_.pump_until([&] {
    std::lock_guard lock(*mutex);
    return reply->has_value();
  });
  std::lock_guard lock(*mutex);
  return *reply;
}

void SimPlatform::second_launch(std::vector<std::string> args, fs::path cwd) {
  // Without a handler, a second launch does nothing.
  if (wiring_.on_second_instance) wiring_.on_second_instance(args, cwd);
}

void SimPlatform::session_ends() {
  if (wiring_.on_quit_requested) {
    wiring_.on_quit_requested();
  } else {
    // With no quit handler wired, the session end exits the loop with code 0.
    loop_.request_exit(0);
  }
}

void SimPlatform::incoming_urls(const std::vector<std::string>& urls) {
  (void)events_.emit_app(kDeepLinkEvent, json::dump(json::Json(urls)));
}

}  // namespace ovix::platform::sim
