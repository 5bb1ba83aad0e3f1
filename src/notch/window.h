#pragma once
// The notch panel's window: built once at set-up, hidden and click-through until its page reports
// ready, with its own page-load handler and permission answers.
#include <string>

#include "core/app.h"
#include "platform/webview.h"

namespace ovix::notch {

// The service's page the notch shows, "/desktop/notch".
std::string notch_page_url();

// Builds the hidden, click-through notch window on its page.
Status create_notch_window(const core::App& app);

// Places the notch at the top edge of the monitor the preferences pick, records the placement for
// the pointer thread and sends "notch:geometry" when the window's logical size changed. From
// another thread the whole placement runs later on the main loop, so two placements never
// interleave their position and size requests.
void place_notch_window(const core::App& app);

// The notch window's listener: a focus loss sends the page "notch:blur"; a compositing manager
// that starts or stops makes the window whole or cuts it to the page's part.
platform::EventDecision on_notch_window_event(const core::App& app, const platform::WindowEvent& event);

// Each time a new document of the notch page commits, the panel forgets the old page and hides
// until the new one reports ready.
void on_notch_page_load(const core::App& app, const std::string& label, const std::string& url,
                        platform::PageLoadEvent event);

// The notch page may use the microphone, read the clipboard and play sound; nothing else, and
// only the service's own page in the notch window.
platform::PermissionDecision notch_kind_filter(const platform::PageCaller& caller, platform::PermissionKind kind);

}  // namespace ovix::notch
