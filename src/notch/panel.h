#pragma once
// The notch panel's state as the rest of the program drives it: opening, focusing and closing
// the panel, giving the focus back, the preferences, the reset at every page load, and its
// background threads.
//
// Every routine here may run on the main thread or on another one (the shortcut release
// watcher, the pointer thread). Window changes made off the main thread are posted to the main
// loop; the ready gate and the click-through state are decided when the posted request runs, from
// the flags as they are then, so a request that waited behind a page reload cannot show a page
// that is no longer ready or leave the click-through state disagreeing with its flag.
#include <string>

#include "core/app.h"
#include "core/prefs.h"

namespace ovix::notch {

// Applies the preferences, as just stored, to the notch window (nothing when it does not exist).
// Main thread. A screenshot that runs meanwhile keeps the window out of its picture.
void apply_notch_prefs(const core::App& app, const core::DesktopPrefs& prefs);

// Starts the notch's pointer and watchdog threads (notch/threads.h), stopped and joined when the
// program shuts down.
void start_notch_threads(core::App app);

// Closes the panel when it is open (the page is asked to, with "notch:close"), else opens it
// once its page reported ready.
void toggle_notch_window(const core::App& app);

// Opens the panel and gives it the keyboard focus; nothing before its page reported ready.
void open_notch(const core::App& app);

// Marks the panel open and interactive, remembers the application in front and focuses the panel.
void focus_notch_window(const core::App& app);

// Gives the focus back to the window that had it before the panel took it, but only while the
// panel still has the focus and that window still exists.
void restore_foreground_window(const core::App& app);

// The notch key's and talk key's press: makes the panel visible (placed first when it is closed)
// without focusing or opening it; nothing before its page reported ready.
void show_notch_window(const core::App& app);

// The capture key's press: opens the panel, then sends its page "notch:capture" (sent even when
// the page is not ready and the panel stayed shut).
void trigger_notch_capture(const core::App& app);

// Forgets the notch page's state, hides the panel and gives back Escape if the page had taken
// it; `failed` asks the watchdog for a reload instead of noting a load start.
void reset_notch_state(const core::App& app, const std::string& label, bool failed);

// The show request of the notch, through the ready gate: shown only while its page is ready.
void show_notch_through_ready_gate(const core::App& app);

// Makes the window's click-through follow `notch_interactive`: off while the panel takes the
// mouse, on otherwise.
void apply_notch_click_through(const core::App& app);

// Cuts the notch window to what its page shows (rules::notch_visible_region) from the hit
// rectangle as it is when this runs on the main thread. On a composited screen nothing is asked
// unless `compositing_changed`: the window is built whole, and stays so until a compositor goes.
void cut_notch_window(const core::App& app, bool compositing_changed = false);

}  // namespace ovix::notch
