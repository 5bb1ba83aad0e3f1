#pragma once
// Start-up and the ways out: assembling the application on the platform, the run-event handler and
// the main window's listener.
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/platform.h"

namespace ovix::app {

// The facilities in the order they start, with their settings:
//   deep-link       the context's "deep-link" plugin settings (schemes)
//   autostart       {"launcher": 0, "args": []}
//   window-state    {"denylist": ["notch", "overlay"], "stateFlags": ["size", "position", "maximized"],
//                    "filename": ".window-state.json"}
//   log             {"level": "warn", "targets": ["stdout", "logDir"], "maxFileSize": 40000,
//                    "rotation": "keepOne"}
//   single-instance {} (its defaults).
std::vector<platform::FacilityRegistration> facility_registrations(const core::App& app);

// Everything `run` hands the platform: facilities, second-instance callback, schemes, the command
// router, the built-in pages and the set-up step.
platform::AppWiring make_app_wiring(const core::App& app);

// Refuses an exit while the program is not quitting, minimize-to-tray is on and the tray icon is
// shown: the program then stays on in the tray. With no icon shown the exit goes through.
platform::EventDecision on_run_event(const core::App& app, const platform::RunEvent& event);

// The program's own way out, for the tray's Quit and the session's request to end: `quitting` is
// set, so the exit request that follows goes through whatever the preferences say; the exit code
// is 0 and the orderly shutdown runs.
void quit_program(const core::App& app);

// The main window's listener: a close hides it to the tray (unless quitting or minimize-to-tray is
// off); where no tray icon is shown it quits instead, as the tray's Quit does. A theme change
// refreshes the tray icon.
platform::EventDecision on_main_window_event(const core::App& app, const std::string& label,
                                             const platform::WindowEvent& event);

// A secondary window's only listener: a drag on a marked region goes through the permission
// tables. It does not look at closing: a secondary window closes and is destroyed, and the
// process ends only when no window at all is left (the platform's rule, `on_run_event` decides).
platform::EventDecision on_app_window_event(const core::App& app, const std::string& label,
                                            const platform::WindowEvent& event);

// Builds the context on its own thread, assembles the application on `platform` and runs the loop.
// Returns the process's exit code.
int run(platform::Platform& platform);
// The same with a context already built (tests).
int run(platform::Platform& platform, std::shared_ptr<const AppContext> context);

}  // namespace ovix::app
