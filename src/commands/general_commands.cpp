#include "commands/general_commands.h"

#include "app/state.h"
#include "config/url_rules.h"

namespace ovix::commands {

std::string desktop_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string desktop_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "unknown";
#endif
}

DesktopInfo get_desktop_info(const app::App& app, const std::string& window_label) {
  std::string origin = config::production_origin_url().serialize();
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return DesktopInfo{app.version(), desktop_os(), desktop_arch(), std::move(origin), false, window_label};
}

app::DesktopPrefs get_desktop_prefs(const app::App& app) { return app::prefs_snapshot(app::app_state(app)); }

}  // namespace ovix::commands
