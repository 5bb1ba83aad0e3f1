#pragma once
// Whether the notch window is left out of screen captures. Outside our own screenshots its
// preference decides; while one of them runs the window is left out whatever the preference says,
// and when the last one ends the preference decides again, as it stands then. The notch's
// preferences and the screenshot both go through this one rule, so neither undoes the other.
#include "core/app.h"

namespace ovix::core {

// A screenshot starts: from now until its `end_notch_capture_exclusion` the notch window is left
// out. Any thread; the window request is posted.
void begin_notch_capture_exclusion(const App& app);

// That screenshot has ended (captured or failed). Any thread; the decision is made on the main
// thread, behind every request posted before it.
void end_notch_capture_exclusion(const App& app);

// Sets the notch window's exclusion as the rule says now, from the stored preferences. Main
// thread: the notch's preferences are applied through it.
void apply_notch_capture_exclusion(const App& app);

}  // namespace ovix::core
