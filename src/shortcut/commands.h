#pragma once
// The commands pages call on the global shortcuts. Each runs on the main thread.
#include "base/result.h"
#include "core/app.h"

namespace ovix::shortcut {

// The notch page captures Escape while it selects or records, and gives it back after: true
// registers it once (a failure is dropped), false releases it when it was registered.
void notch_capture_escape(const core::App& app, bool capture);

// A page pauses the set (while it records a new shortcut, say) and resumes it: resuming
// registers the set from the live preferences, and its failure text is the command's.
Status notch_pause_shortcuts(const core::App& app, bool paused);

}  // namespace ovix::shortcut
