/*
 * Tests AppState and the App handle. new_app_state builds the state from prefs and a starting
 * instant, and each guarded cell is read through a copy. prefs_snapshot returns an independent
 * copy of the prefs, or the defaults while the prefs cell is poisoned. App accepts only the first
 * state passed to manage, shares it across copies, and stops the process if the state is requested
 * before manage.
 */
#include <gtest/gtest.h>

#include "core/app.h"
#include "core/state.h"
#include "platform/sim/sim_platform.h"

namespace ovix::core {
namespace {

TEST(AppState, StartsWithTheInitialValues) {
  const auto now = platform::Instant{} + std::chrono::seconds(42);
  auto state = new_app_state(default_desktop_prefs(), now);
  EXPECT_FALSE(state->frozen_image.copy().value());
  EXPECT_FALSE(state->pending_desktop_auth.copy().value());
  EXPECT_TRUE(state->registered_shortcuts.copy()->empty());
  // The window counter starts at 1, not 0.
  EXPECT_EQ(state->window_counter.load(), 1u);
  EXPECT_EQ(state->badge_count.load(), 0u);
  EXPECT_FALSE(state->quitting.load());
  EXPECT_EQ(*state->hit_rect.copy(), HitRect{});
  auto reload = *state->notch_reload.copy();
  // The notch reload timer counts from the instant given to new_app_state.
  EXPECT_EQ(reload.loading_since, now);
  EXPECT_FALSE(reload.last_reload);
  EXPECT_EQ(reload.attempts, 0u);
  EXPECT_FALSE(reload.reload_requested);
  EXPECT_EQ(*state->flash_generation.copy(), 0u);
}

TEST(AppState, SnapshotIsACopyAndPoisonGivesTheDefaults) {
  DesktopPrefs prefs;
  prefs.minimize_to_tray = false;
  auto state = new_app_state(prefs, {});
  auto snap = prefs_snapshot(*state);
  EXPECT_FALSE(snap.minimize_to_tray);
  snap.notch_display = "primary";
  // Changing the snapshot leaves the stored prefs untouched.
  EXPECT_EQ(prefs_snapshot(*state).notch_display, "cursor");

  state->desktop_prefs.poison();
  // Once poisoned, the snapshot falls back to the defaults, so minimize_to_tray reads true even
  // though false was stored.
  EXPECT_TRUE(prefs_snapshot(*state).minimize_to_tray);
  EXPECT_TRUE(state->desktop_prefs.poisoned());  // stays poisoned
}

TEST(AppHandle, KeepsTheFirstManagedStateAndSharesItAcrossCopies) {
  platform::sim::SimPlatform sim;
  App app(sim, nullptr, "0.1.0");
  EXPECT_FALSE(app.has_state());
  auto first = new_app_state(default_desktop_prefs(), {});
  auto* raw = first.get();
  EXPECT_TRUE(app.manage(std::move(first)));
  // A second manage returns false and keeps the first state.
  EXPECT_FALSE(app.manage(new_app_state(default_desktop_prefs(), {})));
  App copy = app;
  // The copy reaches the same state object through its address, so App copies share state and do
  // not duplicate it.
  EXPECT_EQ(&app_state(copy), raw);
}

TEST(AppHandleDeathTest, AskingForTheStateBeforeItWasManagedStops) {
  platform::sim::SimPlatform sim;
  App app(sim, nullptr, "0.1.0");
  // EXPECT_DEATH takes a regular expression, so the parentheses are escaped.
  EXPECT_DEATH(app.state(), "state\\(\\) called before manage\\(\\) for ovix_desktop_lib::state::AppState");
}

}  // namespace
}  // namespace ovix::core
