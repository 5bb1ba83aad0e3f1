#pragma once
// The update commands. This build has updates switched off: `check_for_update` answers that updates
// are not configured and `install_update` refuses, whatever is read at run time.
#include "core/app.h"
#include "base/result.h"
#include "core/records.h"

namespace ovix::commands {

inline constexpr bool updates_enabled = false;
inline constexpr const char* updates_disabled_text = "Auto-updates are only enabled in signed release builds.";

// Never fails with updates switched off; makes no network request, emits nothing, changes nothing.
Result<core::UpdateInfo> check_for_update(const core::App& app);
// Always fails with `updates_disabled_text` with updates switched off.
Status install_update(const core::App& app);

}  // namespace ovix::commands
