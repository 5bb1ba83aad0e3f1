/*
 * Drives the notch key and the talk key through scripted presses and releases on an injected
 * clock, and compares each outcome as a whole against one spelled out by hand. Each parameter case
 * keeps a single optional press time across its steps, as the program would between calls. Its
 * steps therefore run in order, and each outcome depends on the ones before it. The last test
 * fixes the JSON text written for a hotkey event, field by field.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <vector>

#include "shortcut/hotkeys.h"

namespace ovix::shortcut {

// Readable failures: the outcome as the program would carry it out.
void PrintTo(const KeyOutcome& outcome, std::ostream* os) {
  *os << "{show " << outcome.show_panel << ", toggle " << outcome.toggle_panel << ", event "
      << (outcome.event ? write_hotkey_event(*outcome.event) : "none") << "}";
}

namespace {

using namespace std::chrono_literals;
using platform::Duration;
using platform::Instant;
using platform::ShortcutState;

constexpr auto kDown = ShortcutState::Pressed;
constexpr auto kUp = ShortcutState::Released;

// Expected outcomes, spelled out rather than built with the code's own helpers.
KeyOutcome nothing() { return {}; }
// A press shows the panel and reports a pressed event. That event carries neither a tap flag nor a
// held time.
KeyOutcome shown(HotkeyKey key) { return {true, false, HotkeyEvent{key, kDown, std::nullopt, std::nullopt}}; }
// When a talk key exists, the notch key neither shows the panel nor sends any event; it only
// toggles on release.
KeyOutcome toggled_only() { return {false, true, std::nullopt}; }
// A release reports the tap flag and the held milliseconds. Toggling is a separate flag, set in
// these cases only for a notch tap with no talk key, e.g. 120 ms held gives tap true and toggle
// true.
KeyOutcome released(HotkeyKey key, bool tap, std::uint64_t held_ms, bool toggle) {
  return {false, toggle, HotkeyEvent{key, kUp, tap, held_ms}};
}

struct Step {
  ShortcutState state;
  Duration at;  // since the case's start, on the injected clock
  KeyOutcome outcome;
};

struct StrokeCase {
  const char* name;
  HotkeyKey key;
  bool voice_exists;  // the notch key's handler flag; unused for the talk key
  std::vector<Step> steps;
};

// Lets gtest name a failing parameter by its case name rather than by its bytes.
void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }

class KeyStrokes : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(KeyStrokes, GiveTheOutcomeOfEachPressAndRelease) {
  const auto& c = GetParam();
  // Every step time is an offset from this one start, so only the gaps between steps matter: a
  // press at start and a release at start + 259 ms gives 259 ms held.
  const Instant start = Instant{} + 3h;
  std::optional<Instant> pressed_at;  // the key starts up, as registration leaves it
  // pressed_at is passed to the step function as the same variable on every step, so the function
  // itself must set and clear it. Without that, the stray release and repeated press cases could
  // not yield nothing.
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // Only the notch function takes voice_exists; for the talk key the flag is ignored.
    const KeyOutcome outcome = c.key == HotkeyKey::Notch
                                   ? step_notch_key(pressed_at, step.state, c.voice_exists, start + step.at)
                                   : step_voice_key(pressed_at, step.state, start + step.at);
    // The index in the message locates the failing step, since later steps rely on the state that
    // earlier ones left behind.
    EXPECT_EQ(outcome, step.outcome) << "step " << i;
  }
}

constexpr auto kNotch = HotkeyKey::Notch;
constexpr auto kVoice = HotkeyKey::Voice;

// The notch cases place the tap limit at 260 ms: 259 ms and 259.999 ms are taps, while 260 ms is
// not. Held time is truncated, so 259999 us reports 259. The name lambda turns each case's name
// into its test name, so names must be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    NotchAndTalkKeys, KeyStrokes,
    ::testing::Values(
        StrokeCase{"NotchTapJustUnderTheLimitToggles",
                   kNotch,
                   false,
                   {{kDown, 0ms, shown(kNotch)}, {kUp, 259ms, released(kNotch, true, 259, true)}}},
        StrokeCase{"NotchHeldForTheLimitDoesNotToggle",
                   kNotch,
                   false,
                   {{kDown, 0ms, shown(kNotch)}, {kUp, 260ms, released(kNotch, false, 260, false)}}},
        // The limit is compared on the whole hold; the reported milliseconds are truncated.
        StrokeCase{"NotchHoldAFractionUnderTheLimitIsATap",
                   kNotch,
                   false,
                   {{kDown, 0ms, shown(kNotch)}, {kUp, 259999us, released(kNotch, true, 259, true)}}},
        StrokeCase{"NotchLongHoldIsReportedNotToggled",
                   kNotch,
                   false,
                   {{kDown, 0ms, shown(kNotch)}, {kUp, 2s, released(kNotch, false, 2000, false)}}},
        StrokeCase{"NotchWithTalkKeyActsOnReleaseOnlyAndTellsThePageNothing",
                   kNotch,
                   true,
                   {{kDown, 0ms, nothing()},
                    {kUp, 2s, toggled_only()},
                    {kDown, 5s, nothing()},
                    {kUp, 5s + 100ms, toggled_only()}}},
        // Key repeat or a second grab firing: the hold counts from the first press.
        StrokeCase{"NotchRepeatedPressBeforeReleaseIsIgnored",
                   kNotch,
                   false,
                   {{kDown, 0ms, shown(kNotch)},
                    {kDown, 100ms, nothing()},
                    {kDown, 200ms, nothing()},
                    {kUp, 300ms, released(kNotch, false, 300, false)}}},
        StrokeCase{
            "NotchWithTalkKeyRepeatedPressTogglesOnce",
            kNotch,
            true,
            {{kDown, 0ms, nothing()}, {kDown, 50ms, nothing()}, {kUp, 80ms, toggled_only()}, {kUp, 90ms, nothing()}}},
        StrokeCase{"NotchReleaseWithoutPressIsIgnored",
                   kNotch,
                   false,
                   {{kUp, 0ms, nothing()},
                    {kDown, 10ms, shown(kNotch)},
                    {kUp, 30ms, released(kNotch, true, 20, true)},
                    {kUp, 40ms, nothing()}}},
        StrokeCase{"NotchEachStrokeTimedFromItsOwnPress",
                   kNotch,
                   false,
                   {{kDown, 0ms, shown(kNotch)},
                    {kUp, 900ms, released(kNotch, false, 900, false)},
                    {kDown, 1s, shown(kNotch)},
                    {kUp, 1s + 120ms, released(kNotch, true, 120, true)}}},
        StrokeCase{"TalkKeyShowsAndReportsButNeverToggles",
                   kVoice,
                   false,
                   {{kDown, 0ms, shown(kVoice)},
                    {kUp, 734ms, released(kVoice, false, 734, false)},
                    {kDown, 1s, shown(kVoice)},
                    {kUp, 1s + 100ms, released(kVoice, true, 100, false)}}},
        StrokeCase{"TalkKeyRepeatedPressAndStrayReleaseAreIgnored",
                   kVoice,
                   false,
                   {{kUp, 0ms, nothing()},
                    {kDown, 10ms, shown(kVoice)},
                    {kDown, 60ms, nothing()},
                    {kUp, 270ms, released(kVoice, false, 260, false)},
                    {kUp, 280ms, nothing()}}}),
    [](const ::testing::TestParamInfo<StrokeCase>& param) { return std::string(param.param.name); });

// Fields appear as key, state, tap, heldMs. The last two are written only when set, so pressed
// events end after state.
TEST(WriteHotkeyEvent, WritesReleaseFieldsOnlyWhenPresentInFixedOrder) {
  const std::pair<HotkeyEvent, const char*> cases[] = {
      {{HotkeyKey::Notch, kDown, std::nullopt, std::nullopt}, R"({"key":"notch","state":"pressed"})"},
      {{HotkeyKey::Voice, kDown, std::nullopt, std::nullopt}, R"({"key":"voice","state":"pressed"})"},
      {{HotkeyKey::Voice, kUp, false, 734}, R"({"key":"voice","state":"released","tap":false,"heldMs":734})"},
      {{HotkeyKey::Notch, kUp, true, 0}, R"({"key":"notch","state":"released","tap":true,"heldMs":0})"},
      // An unsigned 64-bit number, written whole.
      {{HotkeyKey::Notch, kUp, false, std::numeric_limits<std::uint64_t>::max()},
       R"({"key":"notch","state":"released","tap":false,"heldMs":18446744073709551615})"},
  };
  // The comparison is on the whole string, so spacing and quoting must match exactly.
  for (const auto& [event, text] : cases) EXPECT_EQ(write_hotkey_event(event), text);
}

}  // namespace
}  // namespace ovix::shortcut
