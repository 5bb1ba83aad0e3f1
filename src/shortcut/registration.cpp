#include "shortcut/registration.h"

#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "core/state.h"
#include "core/windows.h"
#include "notch/panel.h"
#include "shortcut/commands.h"
#include "shortcut/hotkeys.h"
#include "shortcut/parse.h"

namespace ovix::shortcut {
namespace {

using platform::ShortcutState;

// What one key stroke asked for, carried out after its press time's lock was let go: window
// work and emissions never happen under it.
void carry_out(const core::App& app, const KeyOutcome& outcome) {
  if (outcome.show_panel) notch::show_notch_window(app);
  if (outcome.toggle_panel) notch::toggle_notch_window(app);
  if (outcome.event) {
    (void)app.platform().events().emit_to(core::kNotchLabel, "notch:hotkey", write_hotkey_event(*outcome.event));
  }
}

// One key of the set: which preference it comes from, for the warning, and its handler.
struct SetKey {
  const std::string* text;
  std::string_view role;  // "notch", "talk", "capture"
  platform::ShortcutHandler handler;
};

// A key of the set is the user's (or a page's) choice, taken from every application: only a
// combination that cannot be ordinary typing. Escape, which the capture holds for moments, does
// not come this way.
Result<platform::Accelerator> read_set_key(std::string_view text) {
  auto accelerator = parse_shortcut(text);
  if (!accelerator) return accelerator;
  if (auto allowed = check_user_shortcut(*accelerator); !allowed) return fail(allowed.error());
  return accelerator;
}

Status register_set_key(const core::App& app, std::string_view text, platform::ShortcutHandler handler) {
  auto accelerator = read_set_key(text);
  if (!accelerator) return fail(accelerator.error());
  return app.platform().shortcuts().register_shortcut(*accelerator, std::move(handler));
}

Status refuse_set_key(const SetKey& key, std::string_view why) {
  log_warning(log_target::shortcut,
              ovix::format("{} shortcut {} not registered: {}", key.role, echo_outside_text(*key.text), why));
  return fail(shortcut_in_use_text(*key.text));
}

}  // namespace

NotchShortcuts shortcuts_from_prefs(const core::DesktopPrefs& prefs) {
  return shortcuts_from_prefs(ShortcutPrefs{prefs.notch_enabled, prefs.notch_shortcut, prefs.notch_voice_shortcut,
                                            prefs.notch_capture_shortcut});
}

Status register_global_shortcut(const core::App& app, std::string_view text, platform::ShortcutHandler handler) {
  auto accelerator = parse_shortcut(text);
  if (!accelerator) return fail(accelerator.error());
  return app.platform().shortcuts().register_shortcut(*accelerator, std::move(handler));
}

Status unregister_global_shortcut(const core::App& app, std::string_view text) {
  auto accelerator = parse_shortcut(text);
  if (!accelerator) return fail(accelerator.error());
  return app.platform().shortcuts().unregister_shortcut(*accelerator);
}

void unregister_shortcuts(const core::App& app) {
  // Still under the record's lock while the texts go back, so a registration cannot slip in
  // between; the facility takes no lock of ours.
  (void)app.state().registered_shortcuts.update([&](std::vector<std::string>& registered) {
    for (const auto& text : std::exchange(registered, {})) (void)unregister_global_shortcut(app, text);
  });
}

Status register_shortcuts(const core::App& app, const core::DesktopPrefs& prefs) {
  auto& state = app.state();
  unregister_shortcuts(app);
  const NotchShortcuts set = shortcuts_from_prefs(prefs);
  const bool voice_exists = !set.voice.empty();
  const SetKey keys[] = {
      {&set.notch, "notch", [app, voice_exists](ShortcutState s) { handle_notch_key(app, s, voice_exists); }},
      {&set.voice, "talk", [app](ShortcutState s) { handle_voice_key(app, s); }},
      {&set.capture, "capture", [app](ShortcutState s) { on_capture_shortcut(app, s); }},
  };

  if (state.shortcuts_paused.load()) {
    // Nothing is registered while paused, but a key our own rules refuse (or that does not read)
    // is refused now as it would be otherwise: taken, it would fail when the pause ends and leave
    // no key working until the next save.
    for (const auto& key : keys) {
      if (key.text->empty()) continue;
      if (auto accelerator = read_set_key(*key.text); !accelerator) return refuse_set_key(key, accelerator.error());
    }
    return ok_status();
  }
  (void)state.notch_key_pressed_at.replace(std::nullopt);
  (void)state.voice_key_pressed_at.replace(std::nullopt);

  std::vector<std::string> made;
  for (const auto& key : keys) {
    if (key.text->empty()) continue;
    if (auto registered = register_set_key(app, *key.text, key.handler); !registered) {
      for (const auto& undo : made) (void)unregister_global_shortcut(app, undo);
      return refuse_set_key(key, registered.error());
    }
    made.push_back(*key.text);
  }
  // A poisoned record loses the list; the keys stay registered all the same.
  (void)state.registered_shortcuts.replace(std::move(made));
  return ok_status();
}

void handle_notch_key(const core::App& app, ShortcutState state, bool voice_exists) {
  const auto now = app.platform().clock().now();
  auto outcome = app.state().notch_key_pressed_at.update([&](std::optional<platform::Instant>& pressed_at) {
    return step_notch_key(pressed_at, state, voice_exists, now);
  });
  if (outcome) carry_out(app, *outcome);
}

void handle_voice_key(const core::App& app, ShortcutState state) {
  const auto now = app.platform().clock().now();
  auto outcome = app.state().voice_key_pressed_at.update(
      [&](std::optional<platform::Instant>& pressed_at) { return step_voice_key(pressed_at, state, now); });
  if (outcome) carry_out(app, *outcome);
}

void on_capture_shortcut(const core::App& app, ShortcutState state) {
  if (state == ShortcutState::Pressed) notch::trigger_notch_capture(app);
}

void on_escape_shortcut(const core::App& app, ShortcutState state) {
  if (state == ShortcutState::Pressed) (void)app.platform().events().emit_to(core::kNotchLabel, "notch:escape");
}

void lift_shortcut_pause(const core::App& app, const std::string& label) {
  auto& state = app.state();
  if (!state.shortcuts_paused.load()) return;
  // Another window's page holds the pause; with the record unreadable, lifting is the safer side.
  if (const auto holder = state.shortcuts_paused_by.copy(); holder && *holder != label) return;
  if (auto resumed = notch_pause_shortcuts(app, label, false); !resumed) {
    log_warning(log_target::shortcut, ovix::format("global shortcut registration skipped: {}", resumed.error()));
  }
}

}  // namespace ovix::shortcut
