#pragma once
// For tests that hold a web view in the test process: the main context spun until something is
// done, and an async function run in the view's page.
#include <webkit2/webkit2.h>

#include <string>

namespace ovix::testing {

// Runs the default main context until `done` or the time-out; false on time-out.
inline bool spin_until(const bool& done, int timeout_ms) {
  const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  while (!done) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!done) g_usleep(500);
  }
  return true;
}

// What an async function run in a page returned: its text, or why there is none.
struct PageAnswer {
  std::string text;
  std::string error;  // empty when `text` is the function's answer
};

// Runs `body` as an async function in the page of `view`; it must return a text.
inline PageAnswer run_in_page(WebKitWebView* view, const std::string& body, int timeout_ms) {
  struct Call {
    bool done = false;
    PageAnswer answer;
  } call;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          c->answer.error = error != nullptr ? error->message : "unknown JavaScript error";
          if (error != nullptr) g_error_free(error);
        } else {
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            c->answer.text = text;
            g_free(text);
          } else {
            c->answer.error = "it returned no text";
          }
          g_object_unref(value);
        }
        c->done = true;
      },
      &call);
  if (!spin_until(call.done, timeout_ms)) {
    // Spun on until the engine answers, so that `call` outlives the callback.
    spin_until(call.done, 60000);
    return PageAnswer{{}, "no answer in " + std::to_string(timeout_ms) + " ms"};
  }
  return call.answer;
}

}  // namespace ovix::testing
