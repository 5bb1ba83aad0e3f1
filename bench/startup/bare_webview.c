/* The yardstick: the smallest one-window WebKitGTK 4.1 program that shows the same start page.
 * It serves dist/ under the same custom scheme, runs the measuring script the measured program
 * gets, and prints "paint <epoch ms>" when the page reports its first paint. It also answers the
 * command the round trip is timed with, through the engine's own message-with-reply channel
 * (`window.webkit.messageHandlers.bare`), and prints "rt <JSON>" when the measuring script puts
 * its result in the title. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <string.h>

static const char* dist_dir;

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || strcmp(path, "/") == 0) path = "/index.html";
  if (strstr(path, "..")) path = "/index.html";
  char* file = g_build_filename(dist_dir, path, NULL);
  gchar* body = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &body, &length, NULL)) {
    g_free(file);
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* type = g_str_has_suffix(file, ".js") ? "text/javascript" : "text/html";
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, type);
  g_object_unref(stream);
  g_free(file);
}

/* The floor of a page -> program -> page call: read the command's name and the window it names from
 * the message, answer whether that window is maximised. */
static gboolean on_call(WebKitUserContentManager* ucm, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer window) {
  (void)ucm;
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  JSCValue* label = jsc_value_is_object(args) ? jsc_value_object_get_property(args, "label") : NULL;
  char* name = jsc_value_to_string(cmd);
  char* target = label ? jsc_value_to_string(label) : NULL;
  if (strcmp(name, "plugin:window|is_maximized") == 0 && target && strcmp(target, "main") == 0) {
    JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(message), gtk_window_is_maximized(window));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown command");
  }
  g_free(target);
  g_free(name);
  if (label) g_object_unref(label);
  g_object_unref(args);
  g_object_unref(cmd);
  return TRUE;
}

static void on_title(WebKitWebView* view, GParamSpec* pspec, gpointer unused) {
  (void)pspec;
  (void)unused;
  const char* title = webkit_web_view_get_title(view);
  if (title && (g_str_has_prefix(title, "paint ") || g_str_has_prefix(title, "rt "))) {
    printf("%s\n", title);
    fflush(stdout);
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bare_webview DIST_DIR [MEASURING_SCRIPT]\n");
    return 2;
  }
  dist_dir = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "ovix-app", serve, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ovix-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovix-app");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (argc > 2) {
    WebKitUserScript* script = webkit_user_script_new(argv[2], WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_call), window);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "ovix-app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
