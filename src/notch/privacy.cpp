/*
 * Finds the settings entry for a kind by scanning kPrivacySettingsPages in order, and formats the
 * command's failure text when the opener fails.
 */
#include "notch/privacy.h"

#include "base/format.h"

namespace ovix::notch::rules {

Result<PrivacySettingsEntry> privacy_settings_entry(std::string_view kind) {
  for (const auto& entry : kPrivacySettingsPages) {
    if (entry.kind == kind) return entry;
  }
  return fail(std::string(kNoSettingsPageText));
}

std::string settings_open_failure(std::string_view opener_error) {
  return ovix::format("Couldn't open settings: {}", opener_error);
}

}  // namespace ovix::notch::rules
