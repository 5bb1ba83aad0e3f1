/*
 * Builds the parts of one GTK window from a WindowSpec: a content manager with the page scripts, a
 * webview with restricted settings, and a toplevel with its hints, size and position. It also
 * applies remembered geometry, the background colour, a bounding shape and a backdrop image drawn
 * beneath the page. The signal trampolines get the WindowEntry's address as user data. Close,
 * destroy and focus are forwarded to the entry's owner by label, while configure and window-state
 * events feed remember_geometry, which records through the host's window state. The entry owns the
 * backdrop surface and the CSS provider kept in its fields.
 */
#include "platform/gtk/window_builder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/format.h"
#include "platform/gtk/page_scripts.h"
#include "platform/gtk/windows.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

// Pages mark the elements that move their frameless window with this attribute.
constexpr const char* kDragRegionAttribute = "data-ovix-drag-region";

// A DRM render node is a /dev/dri entry whose name starts with "renderD" (rfind at position 0 is a
// prefix test). A missing or unreadable /dev/dri only sets ec and leaves the loop empty, so the
// answer is then false instead of an exception.
bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// Every script runs at document start, in the named world when `world` is non-null and otherwise
// in the page's own world. The manager keeps its own reference, so the local one is released right
// after adding.
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* world,
                WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                     nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

WebKitSettings* make_web_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // Off until a top document of an origin the program allows it commits (follow_top_document).
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Compositing costs memory and start-up time, and buys nothing on a software renderer.
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

// Skip-taskbar and skip-pager both follow skip_taskbar or tool_window, so a tool window stays out
// of both. Focus on map needs the window to be focusable as well as asked to be focused.
void set_hints(GtkWindow* w, const WindowSpec& settings) {
  gtk_window_set_title(w, settings.title.c_str());
  gtk_window_set_resizable(w, settings.resizable);
  gtk_window_set_decorated(w, settings.decorations);
  // Keep-above and skip-taskbar must be set before the window is first shown.
  gtk_window_set_keep_above(w, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, settings.skip_taskbar || settings.tool_window);
  gtk_window_set_skip_pager_hint(w, settings.skip_taskbar || settings.tool_window);
  gtk_window_set_accept_focus(w, settings.focusable);
  gtk_window_set_focus_on_map(w, settings.focusable && settings.focused);
  if (settings.tool_window) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
}

// Sizes are rounded to the nearest integer, so a width of 800.6 becomes 801. The spec's position
// is divided by the scale factor (at least 1) before gtk_window_move: x 1920 at scale 2 moves to
// 960. An explicit position wins over centering.
void set_size_and_position(GtkWidget* window, const WindowSpec& settings) {
  GtkWindow* w = GTK_WINDOW(window);
  if (settings.inner_size) {
    gtk_window_set_default_size(w, static_cast<int>(std::lround(settings.inner_size->width)),
                                static_cast<int>(std::lround(settings.inner_size->height)));
  }
  if (settings.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(settings.min_inner_size->width));
    hints.min_height = static_cast<int>(std::lround(settings.min_inner_size->height));
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  if (settings.position) {
    gtk_window_move(w, settings.position->x / scale, settings.position->y / scale);
  } else if (settings.centered) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
}

// ---- toplevel signal trampolines (no exception escapes) ----

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // Returning TRUE stops the close; the owner decides by label.
  auto* entry = static_cast<WindowEntry*>(data);
  return entry->owner->close_goes_ahead(entry->label) ? FALSE : TRUE;  // FALSE lets GTK destroy the window
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->owner->on_destroyed(entry->label);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->focused = true;
  entry->owner->dispatch(entry->label, WindowEvent{WindowEventKind::Focused});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->focused = false;
  entry->owner->dispatch(entry->label, WindowEvent{WindowEventKind::Blurred});
  return FALSE;
}

// Nothing is recorded unless the host has a window state that remembers this label and the window
// is visible. While maximized, the live size is not read: the last normal geometry is recorded
// again with maximized set, and nothing is recorded if there is none yet. Otherwise the position
// is scaled to device pixels but the size is not: at scale 2, a window at (100,50) that is 800x600
// is saved as (200,100) and 800x600.
void remember_geometry(WindowEntry* entry) {
  auto* state = entry->owner->host().window_state;
  if (!state || !state->remembers(entry->label) || !gtk_widget_get_visible(entry->window)) return;
  if (entry->maximized) {
    if (entry->geometry) {
      auto g = *entry->geometry;
      g.maximized = true;
      state->record(entry->label, g);
    }
    return;
  }
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(entry->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(entry->window), &w, &h);
  const int scale = gtk_widget_get_scale_factor(entry->window);
  entry->geometry = SavedGeometry{x * scale, y * scale, w, h, false};
  state->record(entry->label, *entry->geometry);
}

// Configure events come on every move and resize, so the geometry is recorded on each one.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  remember_geometry(static_cast<WindowEntry*>(data));
  return FALSE;
}

// Runs after the toplevel has drawn its children, and draws the backdrop beneath what they drew:
// the engine paints its view's see-through pixels as such, over anything drawn before it.
gboolean on_draw_backdrop(GtkWidget* window, cairo_t* cr, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  // Only draws aimed at the toplevel's own GdkWindow are painted on. DEST_OVER puts the surface
  // beneath the pixels already there.
  if (!entry->backdrop || !gtk_cairo_should_draw_window(cr, gtk_widget_get_window(window))) return FALSE;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_set_source_surface(cr, entry->backdrop, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  // The flag is set before recording, so remember_geometry takes the branch that matches the new
  // state.
  entry->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  remember_geometry(entry);
  return FALSE;
}

}  // namespace

// Every script is injected at document start, so the order of these calls is the order they run.
// The test recorder comes after the facility scripts and before the bridge. Only the subframe
// guard reaches every frame.
WebKitUserContentManager* make_content_manager(const WindowSpec& settings) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!settings.init_script.empty()) add_script(ucm, settings.init_script, nullptr);
  add_script(ucm, page_api_script(), nullptr);
  add_script(ucm, facility_scripts(), nullptr);
#ifdef OVIX_E2E_HOOKS
  // Test builds only: the end-to-end tests' own recorder, before the page's scripts.
  if (const char* recorder = std::getenv("OVIX_E2E_PAGE_SCRIPT"); recorder && *recorder)
    add_script(ucm, recorder, nullptr);
#endif
  add_script(ucm, bridge_script(kDragRegionAttribute), kBridgeWorld);
  add_script(ucm, subframe_guard_script(), nullptr, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  return ucm;
}

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitWebView* related, WebKitUserContentManager* ucm) {
  WebKitSettings* settings = make_web_settings();
  // With a related view, `context` is not used: the new view shares the related one's web process.
  GObject* object = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                                    "user-content-manager", ucm, nullptr))
                            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                                    "user-content-manager", ucm, nullptr));
  // The view holds its own reference to the settings.
  g_object_unref(settings);
  return WEBKIT_WEB_VIEW(object);
}

GtkWidget* make_toplevel(const WindowSpec& settings) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  set_hints(GTK_WINDOW(window), settings);
  // The RGBA visual is used only when the screen offers one. App-paintable is set either way, so
  // the theme does not fill the window's background.
  if (settings.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  set_size_and_position(window, settings);
  return window;
}

// Returns false when the label is not remembered or nothing is saved. The saved size is used as it
// is, while the position is divided by the scale factor.
bool restore_geometry(WindowEntry& entry, WindowState& state) {
  if (!state.remembers(entry.label)) return false;
  auto saved = state.restore(entry.label);
  if (!saved) return false;
  GtkWindow* w = GTK_WINDOW(entry.window);
  const int scale = std::max(1, gtk_widget_get_scale_factor(entry.window));
  gtk_window_set_default_size(w, saved->width, saved->height);
  // A position off every monitor (a monitor that went away) is not restored.
  const int x = saved->x / scale, y = saved->y / scale;
  // The probe point sits 10 pixels inside the saved corner. The corner itself may lie up to 10
  // pixels left of or above that monitor. Example: on a 1920x1080 monitor at (0,0), a saved x of
  // -5 probes (5,10), passes -5 >= -10, and is moved.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), x + 10, y + 10);
  GdkRectangle area{};
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  if (monitor && x >= area.x - 10 && y >= area.y - 10 && x < area.x + area.width && y < area.y + area.height) {
    gtk_window_set_position(w, GTK_WIN_POS_NONE);
    gtk_window_move(w, x, y);
  }
  entry.geometry = saved;
  // The saved maximized flag is cleared on entry.geometry, so that the entry holds the normal
  // geometry while the caller uses the return value to maximize.
  entry.geometry->maximized = false;
  return saved->maximized;
}

void apply_background(WindowEntry& entry, const Rgba& color) {
  // Channels 0–255 are mapped to 0–1. The provider is created once and reused, and each call
  // replaces its CSS; alpha is written as a fraction, so 128 becomes 0.502.
  GdkRGBA rgba{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
  webkit_web_view_set_background_color(entry.view, &rgba);
  if (!entry.css) {
    entry.css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry.window), GTK_STYLE_PROVIDER(entry.css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const auto css =
      ovix::format("window {{ background-color: rgba({},{},{},{:.3f}); }}", color.r, color.g, color.b, color.a / 255.0);
  gtk_css_provider_load_from_data(entry.css, css.c_str(), -1, nullptr);
}

void apply_visible_region(WindowEntry& entry, const VisibleRegion& region) {
  // The same shape again would cost the X server a request and change nothing.
  if (region == entry.visible_region) return;
  entry.visible_region = region;
  if (!region) {
    gtk_widget_shape_combine_region(entry.window, nullptr);
    return;
  }
  cairo_region_t* shape = cairo_region_create();
  // The rectangles are unioned, so overlapping ones are allowed.
  for (const auto& r : *region) {
    const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(shape, &rect);
  }
  gtk_widget_shape_combine_region(entry.window, shape);
  cairo_region_destroy(shape);
}

void drop_backdrop(WindowEntry& entry) {
  if (!entry.backdrop) return;
  // std::exchange nulls the field before the surface is destroyed, so on_draw_backdrop never sees
  // a freed surface. The queued draw removes the old image.
  cairo_surface_destroy(std::exchange(entry.backdrop, nullptr));
  gtk_widget_queue_draw(entry.window);
}

void apply_backdrop(WindowEntry& entry, const RgbaImage* image) {
  // The old backdrop goes first, so an invalid image leaves no backdrop at all. The byte count is
  // checked in size_t: at least width*height*4.
  drop_backdrop(entry);
  if (!image || image->width == 0 || image->height == 0 ||
      image->pixels.size() < std::size_t{image->width} * image->height * 4) {
    return;
  }
  const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
  // RGB24 ignores alpha. Each pixel is packed into a native 32-bit word, so (0x12,0x34,0x56,any)
  // becomes 0x00123456.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  // Cairo asks for a flush before its data is written directly, and for mark_dirty afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* from = image->pixels.data();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x, from += 4) {
      row[x] = (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
    }
  }
  cairo_surface_mark_dirty(surface);
  // One image pixel to a device pixel, on a scaled monitor too.
  const double scale = std::max(1, gtk_widget_get_scale_factor(entry.window));
  cairo_surface_set_device_scale(surface, scale, scale);
  entry.backdrop = surface;
  gtk_widget_queue_draw(entry.window);
}

void connect_window_signals(WindowEntry& entry) {
  g_signal_connect(entry.window, "delete-event", G_CALLBACK(on_delete_event), &entry);
  g_signal_connect(entry.window, "destroy", G_CALLBACK(on_window_destroy), &entry);
  g_signal_connect(entry.window, "focus-in-event", G_CALLBACK(on_focus_in), &entry);
  g_signal_connect(entry.window, "focus-out-event", G_CALLBACK(on_focus_out), &entry);
  g_signal_connect(entry.window, "configure-event", G_CALLBACK(on_configure), &entry);
  g_signal_connect(entry.window, "window-state-event", G_CALLBACK(on_window_state), &entry);
  // Connected after the default handler, so the backdrop is drawn once the children have drawn.
  g_signal_connect_after(entry.window, "draw", G_CALLBACK(on_draw_backdrop), &entry);
}

std::string page_url(const PageLocation& page, const WindowHost& host) {
  if (page.kind == PageLocation::Kind::Remote) return page.target;
  std::string path = page.target;
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return ovix::format("{}://{}{}", host.page_scheme, host.page_host, path);
}

}  // namespace ovix::platform::gtk
