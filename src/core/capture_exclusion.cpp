#include "core/capture_exclusion.h"

#include "core/windows.h"

namespace ovix::core {

void apply_notch_capture_exclusion(const App& app) {
  auto& state = app.state();
  const bool excluded = state.notch_capture_exclusions.load() != 0 || prefs_snapshot(state).notch_hide_from_capture;
  (void)app.platform().windows().request(kNotchLabel, platform::request::SetContentProtected{excluded});
}

void begin_notch_capture_exclusion(const App& app) {
  // Counted before the request is posted: a preferences save that runs in between already sees
  // this capture.
  app.state().notch_capture_exclusions.fetch_add(1);
  // Left out unconditionally, not by the count when the task runs: a capture that fails at once
  // may have ended by then, and the notch would never have been left out of it. Its end is
  // posted later, so it still comes after this and sets the rule's value.
  (void)app.platform().loop().post(
      [app] { (void)app.platform().windows().request(kNotchLabel, platform::request::SetContentProtected{true}); });
}

void end_notch_capture_exclusion(const App& app) {
  app.state().notch_capture_exclusions.fetch_sub(1);
  (void)app.platform().loop().post([app] { apply_notch_capture_exclusion(app); });
}

}  // namespace ovix::core
