#pragma once
// GLib errors as the text the program reports.
#include <glib.h>

#include <string>

namespace ovix::platform::gtk {

// The error's message, or `fallback` when there is none; frees the error.
inline std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace ovix::platform::gtk
