#include "platform/gtk/engine_prompts.h"

#include "platform/gtk/window_entry.h"

namespace ovix::platform::gtk {
namespace {

// Handled, so the engine's own notification road stays closed: nothing is shown.
gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer) { return TRUE; }

// Answered without a dialog: an alert shows nothing, a confirm is declined, a prompt gets no text,
// and a page is always let go (a page that could hold its window would also hold the program's
// own navigations of it).
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT: break;
  }
  return TRUE;
}

}  // namespace

void connect_engine_prompts(WindowEntry& entry) {
  g_signal_connect(entry.view, "show-notification", G_CALLBACK(on_show_notification), &entry);
  g_signal_connect(entry.view, "script-dialog", G_CALLBACK(on_script_dialog), &entry);
}

}  // namespace ovix::platform::gtk
