#pragma once
// GLib errors as the text the program reports.
#include <gio/gio.h>

#include <string>

namespace ovix::platform::gtk {

// The error's message, or `fallback` when there is none; frees the error.
inline std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// Whether a GIO callback came for a cancelled call, whose owner may be gone.
inline bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace ovix::platform::gtk
