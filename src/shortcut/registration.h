#pragma once
// The global shortcuts of the program: the notch, talk and capture keys that the preferences
// name, registered as one set, and Escape while the notch page captures. What each key does
// when it goes down and comes up is here too.
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/prefs.h"
#include "platform/shortcuts.h"
#include "shortcut/shortcut_set.h"

namespace ovix::shortcut {

// The set in effect for these preferences (see the overload on ShortcutPrefs).
NotchShortcuts shortcuts_from_prefs(const core::DesktopPrefs& prefs);

// The facility with accelerator texts: a text that does not read as a combination fails with
// the reader's text, as a combination held elsewhere fails with the facility's.
Status register_global_shortcut(const core::App& app, std::string_view text, platform::ShortcutHandler handler);
Status unregister_global_shortcut(const core::App& app, std::string_view text);

// Releases whatever set was registered, then (unless the page paused the shortcuts) registers
// the notch, talk and capture keys of `prefs` in that order, both keys up. When one of them
// cannot be had, those registered in this call are released again, so none of the three works,
// and the text tells the user which shortcut to change. While paused nothing is registered, but
// a key that could never be (it does not read, or it is refused as typing) fails the same way.
// Main thread.
Status register_shortcuts(const core::App& app, const core::DesktopPrefs& prefs);

// Releases the registered set and forgets it. Escape is not part of it. Main thread.
void unregister_shortcuts(const core::App& app);

// The keys. `voice_exists` is fixed when the notch key is registered: whether a talk key is set.
void handle_notch_key(const core::App& app, platform::ShortcutState state, bool voice_exists);
void handle_voice_key(const core::App& app, platform::ShortcutState state);
void on_capture_shortcut(const core::App& app, platform::ShortcutState state);
void on_escape_shortcut(const core::App& app, platform::ShortcutState state);

// The page of window `label` is gone (a new document began loading there, or the window went):
// when that page holds the pause, the pause ends with it and the shortcuts come back (a failure
// to register them is logged). Otherwise a page that paused and then went would leave the
// shortcuts dead for the rest of the run. Main thread.
void lift_shortcut_pause(const core::App& app, const std::string& label);

}  // namespace ovix::shortcut
