#pragma once
// The commands pages call on the global shortcuts. Each runs on the main thread.
#include <string>

#include "base/result.h"
#include "core/app.h"

namespace ovix::shortcut {

// The notch page captures Escape while it selects or records, and gives it back after: true
// registers it once (a failure is dropped), false releases it when it was registered.
void notch_capture_escape(const core::App& app, bool capture);

// The page of window `caller` pauses the set (while it records a new shortcut, say) and resumes
// it: resuming registers the set from the live preferences, and its failure text is the
// command's. Any page may resume; the pause is held by the window that paused last.
Status notch_pause_shortcuts(const core::App& app, const std::string& caller, bool paused);

}  // namespace ovix::shortcut
