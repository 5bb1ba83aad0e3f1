/*
 * Holds the system-facing page commands: badge count, window theme, opening links, revealing paths
 * and the logs folder, secondary windows and native notifications. Small helpers decide the input
 * first (capping, theme words, trimmed text, the URL scheme). The commands then apply the result
 * through the platform's windows, opener or notifications. The opener and notification calls
 * answer later through their `done` callbacks and add their own prefix to failure text, while
 * input failures are reported at once.
 */
#include "commands/system_commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "base/text.h"
#include "config/url_rules.h"
#include "core/state.h"
#include "core/windows.h"
#include "url/url.h"

namespace ovix::commands {

namespace fs = std::filesystem;
namespace req = platform::request;

// An absent path, or one `to_in_app_path` does not accept, opens the root.
std::string new_window_path(const std::optional<std::string>& path) {
  if (path) {
    if (auto in_app = config::to_in_app_path(*path)) return *in_app;
  }
  return "/";
}

// Counts above `kBadgeCountCap` are stored and shown as the cap.
std::uint32_t capped_badge_count(std::uint32_t count) { return std::min(count, kBadgeCountCap); }

// Zero is sent as no count at all rather than as 0.
std::optional<std::int64_t> badge_request_count(std::uint32_t capped) {
  if (capped == 0) return std::nullopt;
  return static_cast<std::int64_t>(capped);
}

// The match is exact and case-sensitive, so "Dark" or " dark" is rejected.
std::optional<ThemeWord> read_theme_word(std::string_view word) {
  if (word == "light") return ThemeWord::Light;
  if (word == "dark") return ThemeWord::Dark;
  if (word == "system") return ThemeWord::System;
  return std::nullopt;
}

// A light or dark word sets both the theme and the background. "system" leaves the theme unset and
// picks the background from the system's app setting, and falls back to the dark background when
// that setting cannot be read.
WindowTheme window_theme(ThemeWord word, std::optional<bool> apps_use_light_theme) {
  switch (word) {
    case ThemeWord::Light: return {platform::Theme::Light, core::kLightBackground};
    case ThemeWord::Dark: return {platform::Theme::Dark, core::kDarkBackground};
    case ThemeWord::System: break;
  }
  return {std::nullopt, apps_use_light_theme.value_or(false) ? core::kLightBackground : core::kDarkBackground};
}

// The notch and overlay windows keep their own look.
bool takes_window_theme(std::string_view label) { return label != core::kNotchLabel && label != core::kOverlayLabel; }

// The title is trimmed, and an empty result means nothing is shown. A body is kept only when
// something is left after trimming.
std::optional<platform::Notification> notification_to_show(bool native_notifications,
                                                           const core::NativeNotificationInput& input) {
  if (!native_notifications) return std::nullopt;
  const std::string_view title = trim_white_space(input.title);
  if (title.empty()) return std::nullopt;
  platform::Notification out{std::string(title), std::nullopt};
  if (input.body) {
    const std::string_view body = trim_white_space(*input.body);
    if (!body.empty()) out.body = std::string(body);
  }
  return out;
}

// Trims, parses, then checks the scheme against the external-link rule; the URL is opened in its
// serialized form, not as typed.
Result<std::string> external_url_to_open(std::string_view url) {
  const auto parsed = url::Url::parse(trim_white_space(url));
  if (!parsed) return fail(kInvalidUrlText);
  if (!config::is_external_link_scheme(*parsed)) return fail(kLinkSchemeText);
  return parsed->serialize();
}

Result<std::string> open_new_window(const core::App& app, const std::optional<std::string>& path) {
  return app.open_secondary_window(new_window_path(path));
}

void set_badge_count(const core::App& app, std::uint32_t count) {
  const std::uint32_t capped = capped_badge_count(count);
  // Stored before the window check, so the count survives while the main window does not exist.
  app.state().badge_count.store(capped);
  auto& windows = app.platform().windows();
  if (!windows.exists(core::kMainLabel)) return;
  // A desktop without badges refuses the request; the stored count stays.
  (void)windows.request(core::kMainLabel, req::SetBadgeCount{badge_request_count(capped)});
}

void open_logs_folder(const core::App& app, StatusDone done) {
  auto& platform = app.platform();
  auto folder = platform.system().log_dir();
  if (!folder) return done(fail(folder.error()));
  std::error_code ec;
  // A failure to create the folder is not reported here; revealing it then fails and reports
  // through `done`.
  fs::create_directories(*folder, ec);
  platform.opener().reveal_path(*folder, [done = std::move(done)](Status shown) {
    if (!shown) return done(fail(ovix::format("Could not open logs folder: {}", shown.error())));
    done(ok_status());
  });
}

void reveal_in_folder(const core::App& app, std::string_view path, StatusDone done) {
  const std::string_view trimmed = trim_white_space(path);
  if (trimmed.empty()) return done(fail(kFilePathEmptyText));
  std::error_code ec;
  // A relative path is resolved against the process's working directory: " notes.txt " becomes
  // `<cwd>/notes.txt`.
  const fs::path absolute = fs::absolute(fs::path(trimmed), ec);
  if (ec) return done(fail(ovix::format("Could not reveal file: {}", ec.message())));
  app.platform().opener().reveal_path(absolute, [done = std::move(done)](Status shown) {
    if (!shown) return done(fail(ovix::format("Could not reveal file: {}", shown.error())));
    done(ok_status());
  });
}

Status set_window_theme(const core::App& app, std::string_view theme) {
  const auto word = read_theme_word(theme);
  if (!word) return fail(kThemeWordText);
  auto& platform = app.platform();
  const std::optional<bool> light =
      *word == ThemeWord::System ? platform.system().uses_light_theme(platform::ThemeScope::Apps) : std::nullopt;
  const WindowTheme chosen = window_theme(*word, light);
  auto& windows = platform.windows();
  for (const auto& label : windows.labels()) {
    if (!takes_window_theme(label)) continue;
    // One request paints the window and its webview.
    (void)windows.request(label, req::SetTheme{chosen.theme});
    (void)windows.request(label, req::SetBackground{chosen.background});
  }
  // Runs after every window has been requested, whatever those requests returned.
  app.refresh_tray_icon();
  return ok_status();
}

void open_external_url(const core::App& app, std::string_view url, StatusDone done) {
  auto to_open = external_url_to_open(url);
  if (!to_open) return done(fail(to_open.error()));
  app.platform().opener().open_url(*to_open, [done = std::move(done)](Status opened) {
    if (!opened) return done(fail(ovix::format("Failed to open link: {}", opened.error())));
    done(ok_status());
  });
}

void send_native_notification(const core::App& app, const core::NativeNotificationInput& input, NotificationDone done) {
  // Reads the current preferences on each call, so turning notifications off takes effect at the
  // next notification.
  const bool enabled = core::prefs_snapshot(app.state()).native_notifications;
  auto shown = notification_to_show(enabled, input);
  // Disabled notifications or an empty title answer `false` and never reach the system.
  if (!shown) return done(false);
  app.platform().notifications().show(std::move(*shown), [done = std::move(done)](Status sent) {
    if (!sent) return done(fail(ovix::format("Notification failed: {}", sent.error())));
    done(true);
  });
}

}  // namespace ovix::commands
