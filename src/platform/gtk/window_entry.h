#pragma once
// One window of the registry as the GTK window files see it: the toplevel, its webview and the
// page channel's state. Internal to this folder.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "platform/gtk/window_state.h"
#include "platform/window.h"

namespace ovix::platform::gtk {

class GtkWindows;

struct WindowEntry {
  GtkWindows* owner = nullptr;
  std::string label;
  WindowSpec settings;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  GtkCssProvider* css = nullptr;
  std::vector<WindowEventListener> listeners;
  // The page channel: events wait until the document's bridge says it is ready.
  bool bridge_ready = false;
  // After the window's own page failed, a failure page is loaded in its place; that load is not
  // the window's page and is not reported as one: the failed load's end comes first, then its load.
  enum class ErrorPage { Idle, AfterFailure, Next, Loading } error_page = ErrorPage::Idle;
  std::deque<HeldEvent> queued;
  std::set<std::int64_t> in_flight;
  // A reply went to the page after the last event: the engine may not have run the page's
  // handling of that reply yet.
  bool reply_since_script = false;
  // Late replies and callbacks find this false once the window is gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool content_protected = false;
  VisibleRegion visible_region;         // as last asked: none, the whole window
  cairo_surface_t* backdrop = nullptr;  // drawn under the page until the window is hidden
  bool maximized = false;
  bool focused = false;
  std::optional<SavedGeometry> geometry;  // last normal geometry while shown
  std::string committed_uri;              // the document the window shows, once one committed
};

// The serialised origin of a URL as the engine sees it (scheme, host, port when not default), or
// "null".
std::string engine_origin(const char* uri);

// The origin of the document the window's webview shows now.
std::string current_origin(const WindowEntry& entry);

}  // namespace ovix::platform::gtk
