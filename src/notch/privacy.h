#pragma once
// Which system settings page `notch_open_privacy_settings` opens for each kind the page asks for.
#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovix::notch::rules {

enum class PrivacySetting { ScreenCapture, Microphone };

struct PrivacySettingsEntry {
  std::string_view kind;  // as the page sends it, compared byte for byte
  PrivacySetting setting;
  // The page another platform's shell opens for it. This desktop has no such URL scheme: what to
  // open here is decided by whoever opens it, from `setting`.
  std::string_view other_platform_page;
};

inline constexpr std::array<PrivacySettingsEntry, 2> kPrivacySettingsPages{{
    {"screen", PrivacySetting::ScreenCapture, "ms-settings:privacy-graphicscaptureprogrammatic"},
    {"microphone", PrivacySetting::Microphone, "ms-settings:privacy-microphone"},
}};

inline constexpr std::string_view kNoSettingsPageText = "There is no settings page for that here.";

// The entry for a kind; any other text, other capitalisations included, fails with
// "There is no settings page for that here.".
Result<PrivacySettingsEntry> privacy_settings_entry(std::string_view kind);

// The command's failure when the system opener fails: "Couldn't open settings: {}".
std::string settings_open_failure(std::string_view opener_error);

}  // namespace ovix::notch::rules
