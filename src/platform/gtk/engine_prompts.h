#pragma once
// What the engine would otherwise show by itself: a page's alert, confirm, prompt and leave-page
// dialogs, and the notifications of the web Notification API. The program never shows either:
// the top document's page scripts take both over, and these answers cover every other road to
// them (sub-frames, a document's built-ins borrowed from an empty frame).
namespace ovix::platform::gtk {

struct WindowEntry;

void connect_engine_prompts(WindowEntry& entry);

}  // namespace ovix::platform::gtk
