#pragma once
// The window shell's own page commands ("plugin:window|…" and "plugin:event|…"), granted to the
// program's pages by the permission tables: entries of the one command table like every other.
#include "commands/call.h"

namespace ovix::commands {

void run_event_emit(const Call& call);
void run_event_listen(const Call& call);
void run_event_unlisten(const Call& call);
void run_window_close(const Call& call);
void run_window_hide(const Call& call);
void run_window_is_maximized(const Call& call);
void run_window_minimize(const Call& call);
void run_window_set_focus(const Call& call);
void run_window_set_theme(const Call& call);
void run_window_set_title(const Call& call);
void run_window_show(const Call& call);
void run_window_start_dragging(const Call& call);
void run_window_toggle_maximize(const Call& call);

}  // namespace ovix::commands
