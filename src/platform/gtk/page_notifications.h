#pragma once
// Notifications of the web Notification API. The engine would show them itself, past whatever
// the program decides; here every one goes to the window's handler and none further.
namespace ovix::platform::gtk {

struct WindowEntry;

void connect_page_notifications(WindowEntry& entry);

}  // namespace ovix::platform::gtk
