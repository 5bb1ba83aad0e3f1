/*
 * Hands out the embedded page scripts. The three fixed ones are built into strings once, on first
 * use, and then shared; the bridge is built afresh on each call, with the drag attribute filled
 * in.
 */
#include "platform/gtk/page_scripts.h"

#include "base/script_template.h"
#include "embedded/gtk_page_scripts.h"

namespace ovix::platform::gtk {

// Checked at build time: only the bridge has a slot to fill, so the other scripts go out
// unchanged.
static_assert(script_slots_are(scripts::kPageApi, {}));
static_assert(script_slots_are(scripts::kFacilities, {}));
static_assert(script_slots_are(scripts::kSubframeGuard, {}));
static_assert(script_slots_are(scripts::kBridge, {"__FILL_DRAG_ATTRIBUTE__"}));

const std::string& subframe_guard_script() {
  static const std::string script(scripts::kSubframeGuard);
  return script;
}

const std::string& facility_scripts() {
  static const std::string script(scripts::kFacilities);
  return script;
}

const std::string& page_api_script() {
  static const std::string script(scripts::kPageApi);
  return script;
}

std::string bridge_script(const std::string& drag_attribute) {
  return fill_script_template(scripts::kBridge, {{"__FILL_DRAG_ATTRIBUTE__", drag_attribute}});
}

}  // namespace ovix::platform::gtk
