#pragma once
// The channel between a window's page and the program: the bridge's messages in (commands, the
// bridge's ready call, call probes, drag presses), replies and events out. The envelope is the
// portable codec's (platform/page_message.h); this file moves it through the engine.
#include <string>

namespace ovix::platform::gtk {

struct WindowEntry;

// Listens for the bridge's messages of the entry's webview; `disconnect` undoes it.
void connect_page_channel(WindowEntry& entry);
void disconnect_page_channel(WindowEntry& entry);

// Hands an event to the page, in order: at once when its bridge is ready, else queued until it is.
void queue_event(WindowEntry& entry, const std::string& event, const std::string& payload_json);

}  // namespace ovix::platform::gtk
