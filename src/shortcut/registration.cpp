#include "shortcut/registration.h"

#include <algorithm>

#include "base/format.h"
#include "core/state.h"
#include "notch/panel.h"

namespace ovix::shortcut {

namespace {

std::string shown_accelerator(std::string accelerator) {
  const std::string from = "CmdOrCtrl";
  for (auto at = accelerator.find(from); at != std::string::npos; at = accelerator.find(from, at)) {
    accelerator.replace(at, from.size(), "Ctrl");
  }
  return accelerator;
}

}  // namespace

Status register_shortcuts(const core::App& app, const core::DesktopPrefs& prefs) {
  auto& shortcuts = app.platform().shortcuts();
  auto& state = app.state();
  for (const auto& held : state.registered_shortcuts.take().value_or(std::vector<std::string>{})) {
    (void)shortcuts.unregister_shortcut(held);
  }
  if (state.shortcuts_paused.load()) return ok_status();
  (void)state.notch_key_pressed_at.replace(std::nullopt);
  (void)state.voice_key_pressed_at.replace(std::nullopt);
  if (!prefs.notch_enabled) return ok_status();

  std::vector<std::string> made;
  for (const auto* accelerator : {&prefs.notch_shortcut, &prefs.notch_voice_shortcut, &prefs.notch_capture_shortcut}) {
    if (accelerator->empty() || std::find(made.begin(), made.end(), *accelerator) != made.end()) continue;
    const bool is_notch_key = accelerator == &prefs.notch_shortcut;
    auto handler = [app, is_notch_key](platform::ShortcutState key) {
      // The talk and capture keys get their behaviour with the shortcut work; the notch key
      // already toggles the panel when it is let go.
      if (is_notch_key && key == platform::ShortcutState::Released) notch::toggle_notch_window(app);
    };
    if (auto registered = shortcuts.register_shortcut(*accelerator, handler); !registered) {
      for (const auto& undo : made) (void)shortcuts.unregister_shortcut(undo);
      return fail(ovix::format("{} is already used by another app or by your system. Pick another shortcut.",
                               shown_accelerator(*accelerator)));
    }
    made.push_back(*accelerator);
  }
  (void)state.registered_shortcuts.replace(std::move(made));
  return ok_status();
}

}  // namespace ovix::shortcut
