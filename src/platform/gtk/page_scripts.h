#pragma once
// The scripts the backend puts into every top-level page.
//
// Two halves talk over DOM events on the document, with JSON text as the only payload:
// - the page API, in the page's own world: `window.__OVIX_IPC__` with invoke / listen / unlisten;
// - the bridge, in an isolated script world that page scripts cannot reach, holding the only
//   handle to the program's message channel. Both are injected into the top frame only, so no
//   sub-frame (and no foreign iframe) has either.
// The scripts are files of their own (scripts/*.js), embedded at build time.
#include <string>

namespace ovix::platform::gtk {

inline constexpr const char* kBridgeWorld = "ovix-bridge";
inline constexpr const char* kBridgeHandler = "ovix";

// The page world's API script.
const std::string& page_api_script();
// The link-opening, dialog and notification facilities' page scripts; after the page API.
const std::string& facility_scripts();
// Runs in every sub-frame, before the frame's own scripts: the clipboard and the browser
// permission prompts are the top document's alone, so that the program's answers, which judge the
// top document's origin, are never asked on behalf of another document.
const std::string& subframe_guard_script();
// The isolated world's bridge script; `drag_attribute` marks the page's drag regions.
std::string bridge_script(const std::string& drag_attribute);

}  // namespace ovix::platform::gtk
