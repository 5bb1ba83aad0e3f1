#pragma once
// What a browser tab cannot do for the service's pages: another app window, the taskbar badge, the
// log folder, revealing a file, the window theme, links outside the app and system notifications.
// Each command returns its reply or the one text the page shows word for word; none keeps state
// of its own or logs anything.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app.h"
#include "core/records.h"
#include "platform/notifications.h"
#include "platform/types.h"

namespace ovix::commands {

// ---- the rules, as plain functions ----

// The service path a new window opens: the in-app form of `path`, or "/" for no path and for any
// path the service's rules refuse.
std::string new_window_path(const std::optional<std::string>& path);

// The badge never shows more than this.
inline constexpr std::uint32_t kBadgeCountCap = 999;
std::uint32_t capped_badge_count(std::uint32_t count);
// The count the badge request carries: none (no badge at all) for 0.
std::optional<std::int64_t> badge_request_count(std::uint32_t capped);

enum class ThemeWord { Light, Dark, System };
// "light", "dark" or "system", exactly; anything else is none.
std::optional<ThemeWord> read_theme_word(std::string_view word);

// What a themed window is given: its theme (none follows the system) and background colour.
struct WindowTheme {
  std::optional<platform::Theme> theme;
  platform::Rgba background;
  friend bool operator==(const WindowTheme&, const WindowTheme&) = default;
};
// `apps_use_light_theme` is the desktop's answer for application windows, read only for "system".
WindowTheme window_theme(ThemeWord word, std::optional<bool> apps_use_light_theme);

// The notch and the overlay keep their own colours whatever theme the other windows take.
bool takes_window_theme(std::string_view label);

// A notification as it goes to the system, or none when it is skipped: notifications switched
// off in the preferences, or a title that is only white space. A body of white space is no body.
std::optional<platform::Notification> notification_to_show(bool native_notifications,
                                                           const core::NativeNotificationInput& input);

// The normalised text of a link that may be opened outside the app (http, https, mailto, tel),
// or the text the page is shown.
Result<std::string> external_url_to_open(std::string_view url);

// The fixed texts.
inline constexpr const char* kFilePathEmptyText = "File path is empty.";
inline constexpr const char* kThemeWordText = "Theme must be 'light', 'dark', or 'system'.";
inline constexpr const char* kInvalidUrlText = "Invalid URL.";
inline constexpr const char* kLinkSchemeText = "Only http, https, mailto, and tel links can be opened.";

// ---- the commands ----

// Opens "window-N" on the service page of `path`; its label, or the window system's text.
Result<std::string> open_new_window(const core::App& app, const std::optional<std::string>& path);

// Stores the capped count and asks the main window to show it (nothing to ask without one).
void set_badge_count(const core::App& app, std::uint32_t count);

// The commands that hand something to the system's opener answer when its result is known, on
// the main thread, without waiting there: `done` hears it once.
using StatusDone = std::function<void(Status)>;

// Reveals the log folder in the file manager.
void open_logs_folder(const core::App& app, StatusDone done);

// Reveals a file or folder in the file manager, the containing folder open with it selected.
void reveal_in_folder(const core::App& app, std::string_view path, StatusDone done);

// Gives every window but the notch and the overlay the theme and colours of `theme`, then
// repaints the tray icon.
Status set_window_theme(const core::App& app, std::string_view theme);

// Hands a link to the system's default handler.
void open_external_url(const core::App& app, std::string_view url, StatusDone done);

// Hands a desktop notification to the system's notification service; `done` hears false at once
// when it is skipped, and true or the failure once the service has answered, without the main
// thread waiting for it. It is the pages' only way to show one.
using NotificationDone = std::function<void(Result<bool>)>;
void send_native_notification(const core::App& app, const core::NativeNotificationInput& input, NotificationDone done);

}  // namespace ovix::commands
