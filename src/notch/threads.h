#pragma once
// The notch's two background threads: pointer tracking and the page watchdog. Both run until the
// program shuts down, when they are asked to stop and joined before the platform goes away.
#include <functional>
#include <stop_token>
#include <thread>

#include "base/result.h"
#include "core/reachability.h"
#include "core/app.h"

namespace ovix::notch {

// Full names, as the logs write them; the system's thread names are shorter (at most 15 bytes).
inline constexpr const char* kPointerThreadName = "ovix-notch-pointer";
inline constexpr const char* kWatchdogThreadName = "ovix-notch-watchdog";
inline constexpr const char* kPointerThreadShortName = "ovix-notch-ptr";
inline constexpr const char* kWatchdogThreadShortName = "ovix-notch-wdog";

// Starts a thread running `body`; fails with the system's error text.
using ThreadStarter = std::function<Result<std::jthread>(std::function<void(std::stop_token)> body)>;

struct NotchThreadSettings {
  core::ProbeOptions probe;  // how the watchdog reaches the service; empty parts use the system's
  ThreadStarter start;       // unset: a plain std::jthread
};

// Starts the pointer thread, then the watchdog; one that cannot start is logged and the other is
// still tried. Their stop and join is added to the program's shutdown.
void start_notch_threads(core::App app, NotchThreadSettings settings);

// Makes the pointer thread take its next pass in its usual time rather than once the pointer
// moves: for a change of what that pass reads besides the pointer (the hit rectangle, the
// placement, the panel opening or closing). Any thread.
void wake_notch_pointer_thread(const core::App& app);

// The threads' bodies, for a caller that runs them itself.
void notch_pointer_loop(const core::App& app, std::stop_token stop);
void notch_watchdog_loop(const core::App& app, const core::ProbeOptions& probe, std::stop_token stop);

}  // namespace ovix::notch
