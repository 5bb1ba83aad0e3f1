// The tray: its menu, its two glyphs and what each menu item and icon click does.
#include <gtest/gtest.h>

#include "app/icons.h"
#include "app/tray.h"
#include "support/shell_harness.h"

namespace ovix::app {
namespace {

using testing::ShellHarness;
using Strings = std::vector<std::string>;

// The tray has the "Ovix" tooltip and does not open its menu on a left click, which is handled as
// an icon event instead. Every entry is enabled.
TEST(TrayMenu, HasTheFiveItemsAndTwoSeparatorsInOrder) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  const auto* tray = h.sim.sim_tray().find(kTrayId);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->tooltip, "Ovix");
  EXPECT_FALSE(tray->menu_on_left_click);
  Strings rows;
  for (const auto& e : tray->menu) {
    EXPECT_TRUE(e.enabled);
    // Each entry becomes "id=text", or "---" for a separator, so order, ids and labels are
    // compared in one vector.
    rows.push_back(e.separator ? "---" : e.id + "=" + e.text);
  }
  // The check-for-updates label ends in an escaped byte sequence, compared as raw bytes.
  EXPECT_EQ(rows, (Strings{"tray-show=Open Ovix", "tray-new-chat=New Chat", "tray-notch=Open Notch", "---",
                           "tray-check-updates=Check for Updates\xE2\x80\xA6", "---", "tray-quit=Quit Ovix"}));
}

// The opaque pixels of a glyph, as a mask, after checking their colour.
std::vector<bool> glyph_mask(const platform::RgbaImage& image, platform::Rgba colour) {
  // Pixels are RGBA, four bytes each, so i steps by 4. A 64×64 image gives 16384 bytes and 4096
  // mask entries.
  std::vector<bool> mask;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const auto alpha = image.pixels[i + 3];
    // Alpha must be fully on or off, so an edge pixel with partial alpha fails.
    EXPECT_TRUE(alpha == 0 || alpha == 255);
    if (alpha == 255) {
      // Every opaque pixel must have exactly the expected colour.
      EXPECT_EQ((platform::Rgba{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255}), colour);
    }
    mask.push_back(alpha == 255);
  }
  return mask;
}

// Both icons decode to 64×64 and share the same opaque pixels. The light-taskbar one is near-black
// (24,23,22) and the dark-taskbar one is white.
TEST(TrayIcons, AreTheSameGlyphIn64By64InNearBlackAndWhite) {
  auto light = decode_png(light_taskbar_tray_png());
  auto dark = decode_png(dark_taskbar_tray_png());
  ASSERT_TRUE(light && dark);
  for (const auto* image : {&*light, &*dark}) {
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 64u);
  }
  const auto light_mask = glyph_mask(*light, {24, 23, 22, 255});
  const auto dark_mask = glyph_mask(*dark, {255, 255, 255, 255});
  EXPECT_EQ(light_mask, dark_mask);
  // Of the 4096 pixels, more than 200 must be opaque and more than 2000 clear, so the glyph is
  // neither blank nor filled.
  EXPECT_GT(std::count(light_mask.begin(), light_mask.end(), true), 200);
  EXPECT_GT(std::count(light_mask.begin(), light_mask.end(), false), 2000);
}

// decode_png must return failure, not crash, both on a short invalid buffer and on the real icon
// cut to half its length.
TEST(TrayIcons, BrokenPngDataIsAFailureNotACrash) {
  const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_png(garbage));
  auto truncated = std::vector<std::uint8_t>(light_taskbar_tray_png().begin(), light_taskbar_tray_png().end());
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decode_png(truncated));
}

// The system-scope flag picks the glyph: light gives the near-black one, dark gives the white one,
// and an unreadable value (nullopt) also gives the white one.
TEST(TrayIcons, TheGlyphFollowsTheTaskbarThemeAndIsDarkWhenUnreadable) {
  const auto light_glyph = *decode_png(light_taskbar_tray_png());
  const auto white_glyph = *decode_png(dark_taskbar_tray_png());
  struct Case {
    std::optional<bool> light_taskbar;
    const platform::RgbaImage* expected;
  };
  for (const auto& c : {Case{true, &light_glyph}, Case{false, &white_glyph}, Case{std::nullopt, &white_glyph}}) {
    ShellHarness h;
    h.sim.sim_system().set_light_theme(platform::ThemeScope::System, c.light_taskbar);
    // The application theme flag does not choose the tray glyph.
    h.sim.sim_system().set_light_theme(platform::ThemeScope::Apps, !c.light_taskbar.value_or(false));
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.sim.sim_tray().find(kTrayId)->icon, *c.expected);
  }
}

// Closing main hides it to the tray under the default preferences. New Chat then unminimizes,
// shows and focuses main, and sends navigate "/" followed by new-chat, both with an empty window
// field.
TEST(TrayMenuEvents, NewChatShowsMainThenSendsNavigateAndNewChatInOrder) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  h.sim.sim_windows().user_close("main");  // hidden to the tray
  h.sim.sim_windows().clear_log();
  h.sim.sim_events().clear();

  h.sim.sim_tray().click_menu(kTrayId, "tray-new-chat");
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));
  EXPECT_EQ(h.sim.sim_events().emitted(), (std::vector<platform::sim::Emission>{{"", "desktop:navigate", "\"/\""},
                                                                                {"", "desktop:new-chat", "null"}}));
  EXPECT_TRUE(h.sim.sim_windows().find("main")->visible);
}

// With minimize-to-tray off, closing main is real. The three items then make no window requests,
// but new chat and check-updates still emit their events in order; tray-show alone emits nothing.
TEST(TrayMenuEvents, AfterMainWasClosedForRealTheEventsAreStillSent) {
  ShellHarness h;
  h.store_prefs(testing::prefs_with_minimize_to_tray(false));
  ASSERT_TRUE(h.start());
  h.sim.sim_windows().user_close("main");
  h.sim.sim_windows().clear_log();
  h.sim.sim_events().clear();

  h.sim.sim_tray().click_menu(kTrayId, "tray-show");
  h.sim.sim_tray().click_menu(kTrayId, "tray-new-chat");
  h.sim.sim_tray().click_menu(kTrayId, "tray-check-updates");
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  EXPECT_EQ(
      h.sim.sim_events().emitted(),
      (std::vector<platform::sim::Emission>{
          {"", "desktop:navigate", "\"/\""}, {"", "desktop:new-chat", "null"}, {"", "desktop:check-updates", "null"}}));
}

// Check for Updates shows main with the same three requests and emits only check-updates, with no
// navigation.
TEST(TrayMenuEvents, CheckForUpdatesShowsMainAndAsksThePages) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  h.sim.sim_events().clear();
  h.sim.sim_windows().clear_log();
  h.sim.sim_tray().click_menu(kTrayId, "tray-check-updates");
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));
  EXPECT_EQ(h.sim.sim_events().emitted(),
            (std::vector<platform::sim::Emission>{{"", "desktop:check-updates", "null"}}));
}

// Until the notch page reports ready, the item is ignored. After that, the first click opens and
// shows the panel and sends notch:open with focus true to the notch. The second click sends
// notch:close, so the item toggles.
TEST(TrayMenuEvents, OpenNotchTogglesThePanelOnceItsPageIsReady) {
  ShellHarness h;
  ASSERT_TRUE(h.start());
  h.sim.sim_events().clear();

  h.sim.sim_tray().click_menu(kTrayId, "tray-notch");  // page not ready yet
  EXPECT_TRUE(h.sim.sim_events().emitted().empty());
  EXPECT_FALSE(h.state().notch_open.load());

  ASSERT_EQ(h.sim.invoke("notch", "notch_page_ready")->text, "null");
  h.sim.sim_tray().click_menu(kTrayId, "tray-notch");
  EXPECT_TRUE(h.state().notch_open.load());
  EXPECT_TRUE(h.sim.sim_windows().find("notch")->visible);
  EXPECT_EQ(h.emitted("notch:open"),
            (std::vector<platform::sim::Emission>{{"notch", "notch:open", R"({"focus":true})"}}));

  h.sim.sim_tray().click_menu(kTrayId, "tray-notch");
  EXPECT_EQ(h.emitted("notch:close"), (std::vector<platform::sim::Emission>{{"notch", "notch:close", "null"}}));
}

// Without a notch window, tray-notch does nothing. Item ids must match exactly, so the wrong case
// or a trailing space does not quit.
TEST(TrayMenuEvents, OpenNotchWithoutANotchWindowAndUnknownItemsDoNothing) {
  ShellHarness h;
  h.sim.sim_windows().fail_create("notch", "failed");
  ASSERT_TRUE(h.start());
  h.sim.sim_windows().clear_log();
  h.sim.sim_events().clear();
  for (const auto* item : {"tray-notch", "tray-unknown", "TRAY-QUIT", "tray-quit "}) {
    h.sim.sim_tray().click_menu(kTrayId, item);
  }
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  EXPECT_TRUE(h.sim.sim_events().emitted().empty());
  EXPECT_FALSE(h.state().quitting.load());
  // No exit code is set, so the loop was never asked to end.
  EXPECT_FALSE(h.sim.sim_loop().exit_code());
}

// Only a left click released (Up) shows main. The seven other events change nothing, yet the
// tracker records all of them.
TEST(TrayIconEvents, OnlyAReleasedLeftClickShowsMainAndTheTrackerSeesEveryEvent) {
  using E = platform::TrayIconEvent;
  ShellHarness h;
  ASSERT_TRUE(h.start());
  h.sim.sim_windows().user_close("main");
  h.sim.sim_windows().clear_log();

  const std::vector<E> ignored = {
      {E::Kind::Click, platform::MouseButton::Left, platform::MouseButtonState::Down, {}},
      {E::Kind::Click, platform::MouseButton::Right, platform::MouseButtonState::Up, {}},
      {E::Kind::Click, platform::MouseButton::Middle, platform::MouseButtonState::Up, {}},
      {E::Kind::DoubleClick, platform::MouseButton::Left, platform::MouseButtonState::Up, {}},
      {E::Kind::Enter, platform::MouseButton::Left, platform::MouseButtonState::Up, {}},
      {E::Kind::Move, platform::MouseButton::Left, platform::MouseButtonState::Up, {}},
      {E::Kind::Leave, platform::MouseButton::Left, platform::MouseButtonState::Up, {}},
  };
  for (const auto& e : ignored) h.sim.sim_tray().icon_event(kTrayId, e);
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  EXPECT_FALSE(h.sim.sim_windows().find("main")->visible);

  h.sim.sim_tray().icon_event(kTrayId,
                              {E::Kind::Click, platform::MouseButton::Left, platform::MouseButtonState::Up, {}});
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));
  // Seven ignored events plus the one handled click gives eight tracked events.
  EXPECT_EQ(h.sim.sim_tray().tracked().size(), ignored.size() + 1);
}

}  // namespace
}  // namespace ovix::app
