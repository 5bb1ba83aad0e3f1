#include "platform/gtk/windows.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/page_channel.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/engine_prompts.h"
#include "platform/gtk/shortcuts.h"
#include "platform/gtk/top_navigation.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/webview_signals.h"
#include "platform/gtk/window_builder.h"
#include "platform/gtk/window_entry.h"
#include "platform/gtk/x11_display.h"

namespace ovix::platform::gtk {

std::string engine_origin(const char* uri) {
  if (!uri || !*uri) return "null";
  // Every command a page sends asks for its origin, nearly always with the URI of the call before:
  // the origin depends on the URI alone, so the last answer is kept.
  thread_local std::string last_uri;
  thread_local std::string last_origin;
  if (!last_uri.empty() && last_uri == uri) return last_origin;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return "null";
  const char* scheme = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  const guint16 port = webkit_security_origin_get_port(origin);
  // The engine reports no port as 0.
  std::string out = page_origin(scheme ? scheme : "", host ? host : "",
                                port != 0 ? std::optional<std::uint16_t>(port) : std::nullopt);
  webkit_security_origin_unref(origin);
  last_uri = uri;
  last_origin = out;
  return out;
}

std::string current_origin(const WindowEntry& entry) { return engine_origin(webkit_web_view_get_uri(entry.view)); }

namespace {

Status not_found(const std::string& label) { return fail(ovix::format("window not found: {}", label)); }

// The window's outer rectangle in physical pixels: the frame the window manager drew when the
// window is shown, else what GTK was last told.
GdkRectangle outer_rect(GtkWidget* window) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  GdkRectangle r{};
  GdkWindow* gw = gtk_widget_get_window(window);
  if (gw && gtk_widget_get_visible(window)) {
    gdk_window_get_frame_extents(gw, &r);
  } else {
    gtk_window_get_position(GTK_WINDOW(window), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(window), &r.width, &r.height);
  }
  return GdkRectangle{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// One window request carried out on the toolkit; each kind in its own small call.
struct RequestRunner {
  GtkWindows& windows;
  WindowEntry& entry;
  GtkWindow* w = GTK_WINDOW(entry.window);
  int scale = std::max(1, gtk_widget_get_scale_factor(entry.window));

  Status operator()(const request::Show&) { return show(); }
  Status operator()(const request::Hide&) {
    gtk_widget_hide(entry.window);
    drop_backdrop(entry);
    return ok_status();
  }
  Status operator()(const request::Unminimize&) { return done(gtk_window_deiconify, w); }
  Status operator()(const request::Minimize&) { return done(gtk_window_iconify, w); }
  Status operator()(const request::ToggleMaximize&) {
    return gtk_window_is_maximized(w) ? done(gtk_window_unmaximize, w) : done(gtk_window_maximize, w);
  }
  Status operator()(const request::Focus&) {
    if (!gtk_widget_get_visible(entry.window)) return ok_status();
    // Outside an input event of our own windows (after a shortcut key, say), the latest input
    // the user gave the program tells the window manager the user asked for this window.
    const guint32 time = gtk_get_current_event_time();
    gtk_window_present_with_time(w, time != GDK_CURRENT_TIME ? time : latest_user_time());
    // Without a window manager nobody hands out the focus: take it ourselves.
    if (GdkWindow* gw = gtk_widget_get_window(entry.window)) gdk_window_focus(gw, gtk_get_current_event_time());
    return ok_status();
  }
  Status operator()(const request::Close&) {
    if (!windows.close_goes_ahead(entry.label)) return ok_status();
    return done(gtk_widget_destroy, entry.window);
  }
  Status operator()(const request::StartDragging&) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(entry.window)));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    return ok_status();
  }
  Status operator()(const request::Reload&) { return done(webkit_web_view_reload, entry.view); }
  Status operator()(const request::SetTitle& r) {
    gtk_window_set_title(w, r.title.c_str());
    return ok_status();
  }
  Status operator()(const request::SetPosition& r) {
    gtk_window_move(w, r.position.x / scale, r.position.y / scale);
    return ok_status();
  }
  Status operator()(const request::SetSize& r) {
    // GTK sizes windows in logical pixels already.
    const int width = std::max(1, static_cast<int>(std::lround(r.size.width)));
    const int height = std::max(1, static_cast<int>(std::lround(r.size.height)));
    // A window the user may not resize keeps the size it asks for, not the one it is given:
    // ask for exactly this one.
    if (!gtk_window_get_resizable(w)) gtk_widget_set_size_request(entry.window, width, height);
    gtk_window_resize(w, width, height);
    return ok_status();
  }
  Status operator()(const request::SetContentProtected& r) {
    // X11 has no way to keep a window out of other clients' screen captures.
    entry.content_protected = r.on;
    return ok_status();
  }
  Status operator()(const request::SetIgnoreCursorEvents& r) {
    if (!r.on) return done(gtk_widget_input_shape_combine_region, entry.window, nullptr);
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(entry.window, empty);
    cairo_region_destroy(empty);
    return ok_status();
  }
  Status operator()(const request::SetFocusable& r) {
    gtk_window_set_accept_focus(w, r.on);
    gtk_window_set_focus_on_map(w, r.on);
    return ok_status();
  }
  Status operator()(const request::SetAlwaysOnTop& r) { return done(gtk_window_set_keep_above, w, r.on); }
  Status operator()(const request::Navigate& r) { return done(webkit_web_view_load_uri, entry.view, r.url.c_str()); }
  Status operator()(const request::SetBadgeCount&) { return badge_count_refused(); }
  Status operator()(const request::SetTheme& r) {
    windows.set_window_theme(r.theme);
    return ok_status();
  }
  Status operator()(const request::SetBackground& r) {
    apply_background(entry, r.color);
    return ok_status();
  }
  Status operator()(const request::SetVisibleRegion& r) {
    apply_visible_region(entry, r.region);
    return ok_status();
  }
  Status operator()(const request::SetBackdrop& r) {
    apply_backdrop(entry, r.image.get());
    return ok_status();
  }

 private:
  Status show() {
    gtk_widget_show(entry.window);
    return ok_status();
  }
  template <class Fn, class... Args>
  static Status done(Fn fn, Args... args) {
    fn(args...);
    return ok_status();
  }
};

}  // namespace

namespace {

// The engine runs a key event through the page first and, when the page did not take it, hands
// it back to the toolkit with its view marked to pass the next key event on without the page.
// A page that hides its own window on a key-down (Escape on the overlay) has that window hidden
// by then, and the toolkit drops events for a window that is not viewable before any widget sees
// them: the mark stays, and the window's next key-down, shown again later, never reaches its
// page. Key snoopers still see such an event, so it is taken to the view here.
gint key_for_hidden_window(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (!event->window || gdk_window_is_viewable(event->window)) return FALSE;
  return static_cast<GtkWindows*>(self)->take_key_for_hidden_window(event) ? TRUE : FALSE;
}

void on_composited_changed(GdkScreen*, gpointer self) { static_cast<GtkWindows*>(self)->broadcast_compositing(); }

}  // namespace

GtkWindows::GtkWindows(GtkLoop& loop) : WindowShell(loop), gtk_loop_(loop) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  key_snooper_ = gtk_key_snooper_install(&key_for_hidden_window, this);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // GDK follows the owner of the screen's compositing-manager selection.
  if (GdkScreen* screen = gdk_screen_get_default()) {
    composited_signal_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
  }
}

bool GtkWindows::take_key_for_hidden_window(void* gdk_event_key) {
  auto* event = static_cast<GdkEventKey*>(gdk_event_key);
  GdkWindow* toplevel = gdk_window_get_toplevel(event->window);
  for (auto& [label, entry] : windows_) {
    if (gtk_widget_get_window(entry->window) != toplevel || !entry->view) continue;
    // Straight to the view's own handler: the engine clears its mark there and passes the event
    // on to the toolkit's default handling, as it would have for a window still shown.
    GtkWidgetClass* view_class = GTK_WIDGET_GET_CLASS(entry->view);
    GtkWidget* view = GTK_WIDGET(entry->view);
    if (event->type == GDK_KEY_PRESS && view_class->key_press_event) view_class->key_press_event(view, event);
    if (event->type == GDK_KEY_RELEASE && view_class->key_release_event) view_class->key_release_event(view, event);
    return true;
  }
  return false;
}

GtkWindows::~GtkWindows() {
  if (composited_signal_) g_signal_handler_disconnect(gdk_screen_get_default(), composited_signal_);
  if (key_snooper_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_key_snooper_remove(key_snooper_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  destroy_all();
  navigations_.reset();
  if (context_) g_object_unref(static_cast<WebKitWebContext*>(context_));
}

void GtkWindows::configure(WindowHost host) {
  host_ = std::move(host);
  // As GTK's default icon it reaches every window, the ones kept off the taskbar included,
  // without each window being told.
  if (GdkPixbuf* icon = host_.icon ? to_pixbuf(*host_.icon) : nullptr) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
}

void* GtkWindows::web_context() {
  if (context_) return context_;
  navigations_ = std::make_unique<TopNavigationServer>(
      [this](std::uint64_t page_id, const std::string& url) { return decide_top_navigation(page_id, url); });
  if (auto socket = navigations_->start(host_.page_scheme.empty() ? "ovix" : host_.page_scheme); socket) {
    navigation_socket_ = socket->string();
  } else {
    log_error(log_target::lib,
              ovix::format("top-frame navigations cannot be decided before their requests: {}", socket.error()));
  }
  context_ = make_web_context(*this);
  return context_;
}

bool GtkWindows::decide_top_navigation(std::uint64_t page_id, const std::string& url) {
  for (auto& [label, entry] : windows_) {
    if (webkit_web_view_get_page_id(entry->view) != page_id) continue;
    bool allowed = true;
    try {
      allowed = !entry->settings.on_navigation || entry->settings.on_navigation(url);
    } catch (...) {
      allowed = false;
    }
    if (allowed) follow_top_document(*entry, url);
    return allowed;
  }
  return false;  // a page of no window of ours
}

std::string GtkWindows::refused_navigation_url() const {
  return ovix::format("{}://refused/", host_.page_scheme.empty() ? std::string("about") : host_.page_scheme);
}

void* GtkWindows::any_view() {
  for (auto& [label, other] : windows_) {
    if (other->view) return other->view;
  }
  return nullptr;
}

WindowEntry* GtkWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowEntry* GtkWindows::find_by_view(const void* view) {
  for (auto& [label, entry] : windows_) {
    if (entry->view == view) return entry.get();
  }
  return nullptr;
}

Status GtkWindows::do_create(WindowSpec settings) {
  if (settings.label.empty()) return fail("a window needs a label");
  if (windows_.count(settings.label))
    return fail(ovix::format("a window with label `{}` already exists", settings.label));
  auto entry = std::make_unique<WindowEntry>();
  entry->owner = this;
  entry->label = settings.label;
  if (settings.on_event) entry->listeners.push_back(settings.on_event);
  entry->ucm = make_content_manager(settings);
  // Views related to a live one share its web process: all our pages come from the program or
  // the service, one trust domain.
  auto* related = static_cast<WebKitWebView*>(any_view());
  entry->view = make_web_view(static_cast<WebKitWebContext*>(web_context()), related, entry->ucm);
  entry->window = make_toplevel(settings);
  const bool restore_maximized = host_.window_state && restore_geometry(*entry, *host_.window_state);
  if (settings.background) apply_background(*entry, *settings.background);
  if (settings.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(entry->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(entry->window), GTK_WIDGET(entry->view));
  gtk_widget_show(GTK_WIDGET(entry->view));
  connect_window_signals(*entry);
  connect_webview_signals(*entry);
  connect_page_channel(*entry);
  connect_engine_prompts(*entry);

  entry->settings = std::move(settings);
  WindowEntry& made = *entry;
  windows_.emplace(made.label, std::move(entry));
  order_.push_back(made.label);
  // One web process draws every page, and a new one starts slowly: the first window's own page
  // goes first and the others wait until it has painted, so the window the user looks at shows up
  // as soon as it can. Only a page of the program's own can go ahead of the process's grant (the
  // grant loads a page of its own into the process): it has no frames of anyone else's.
  const bool own_first_page = !related && made.settings.page.kind == PageLocation::Kind::Local &&
                              !host_.page_scheme.empty();
  if (related && !first_page_label_.empty()) {
    held_pages_.push_back(made.label);
  } else {
    webkit_web_view_load_uri(made.view, page_url(made.settings.page, host_).c_str());
  }
  if (own_first_page) {
    first_page_label_ = made.label;
  } else if (!related) {
    // The grant belongs to the process: a view related to a live one shares a process that has it.
    accept_local_addresses_from_process(made.view);
  }
  gtk_widget_realize(made.window);
  if (made.settings.visible) {
    gtk_widget_show(made.window);
    if (restore_maximized) gtk_window_maximize(GTK_WINDOW(made.window));
  }
  return ok_status();
}

Status GtkWindows::do_request(const std::string& label, const WindowRequest& req) {
  auto* entry = find(label);
  if (!entry) return not_found(label);
  return std::visit(RequestRunner{*this, *entry}, req);
}

Status GtkWindows::do_listen(const std::string& label, WindowEventListener listener) {
  auto* entry = find(label);
  if (!entry) return not_found(label);
  entry->listeners.push_back(std::move(listener));
  return ok_status();
}

std::vector<std::string> GtkWindows::do_labels() { return order_; }

Result<bool> GtkWindows::do_is_visible(const std::string& label) {
  if (auto* e = find(label)) return static_cast<bool>(gtk_widget_get_visible(e->window));
  return fail(ovix::format("window not found: {}", label));
}

Result<bool> GtkWindows::do_is_focused(const std::string& label) {
  if (auto* e = find(label)) return static_cast<bool>(gtk_window_has_toplevel_focus(GTK_WINDOW(e->window)));
  return fail(ovix::format("window not found: {}", label));
}

Result<bool> GtkWindows::do_is_maximized(const std::string& label) {
  if (auto* e = find(label)) return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(e->window)));
  return fail(ovix::format("window not found: {}", label));
}

Result<double> GtkWindows::do_scale_factor(const std::string& label) {
  if (auto* e = find(label)) return static_cast<double>(gtk_widget_get_scale_factor(e->window));
  return fail(ovix::format("window not found: {}", label));
}

Result<PhysicalPosition> GtkWindows::do_outer_position(const std::string& label) {
  auto* e = find(label);
  if (!e) return fail(ovix::format("window not found: {}", label));
  const auto r = outer_rect(e->window);
  return PhysicalPosition{r.x, r.y};
}

Result<PhysicalSize> GtkWindows::do_outer_size(const std::string& label) {
  auto* e = find(label);
  if (!e) return fail(ovix::format("window not found: {}", label));
  const auto r = outer_rect(e->window);
  return PhysicalSize{static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)};
}

Result<NativeWindow> GtkWindows::do_native_handle(const std::string& label) {
  auto* e = find(label);
  if (!e) return fail(ovix::format("window not found: {}", label));
  gtk_widget_realize(e->window);
  const auto xid = x11_window_of(gtk_widget_get_window(e->window));
  if (!xid) return fail("the window has no X11 window");
  return *xid;
}

bool GtkWindows::do_composited() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

void GtkWindows::broadcast_compositing() {
  const auto labels = order_;
  for (const auto& label : labels) dispatch(label, WindowEvent{WindowEventKind::CompositingChanged});
}

std::set<NativeWindow> GtkWindows::own_native_windows() {
  std::set<NativeWindow> out;
  for (auto& [label, e] : windows_) {
    if (const auto xid = x11_window_of(gtk_widget_get_window(e->window))) out.insert(*xid);
  }
  return out;
}

EventDecision GtkWindows::dispatch(const std::string& label, const WindowEvent& event) {
  auto* entry = find(label);
  if (!entry) return EventDecision::Proceed;
  return notify_listeners(entry->listeners, label, event);
}

namespace {

// The most the held pages wait, after the first page loaded, for the window to draw it: a page
// that painted everything before its load ended may never draw again.
constexpr guint kPaintWaitMs = 300;

gboolean release_on_draw(GtkWidget*, cairo_t*, gpointer windows) {
  static_cast<GtkWindows*>(windows)->release_held_pages();
  return FALSE;
}

gboolean release_on_timer(gpointer windows) {
  static_cast<GtkWindows*>(windows)->release_held_pages();
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkWindows::release_held_pages_after_paint(WindowEntry& first) {
  if (!holds_pages_for(first.label) || paint_wait_timer_) return;
  // A window that is not on screen draws nothing: nothing to wait for.
  if (!gtk_widget_get_mapped(GTK_WIDGET(first.view))) return release_held_pages();
  paint_wait_handler_ = g_signal_connect_after(first.view, "draw", G_CALLBACK(release_on_draw), this);
  paint_wait_timer_ = g_timeout_add(kPaintWaitMs, release_on_timer, this);
}

void GtkWindows::release_held_pages() {
  if (first_page_label_.empty()) return;
  WindowEntry* first = find(first_page_label_);
  first_page_label_.clear();
  const auto held = std::exchange(held_pages_, {});
  if (paint_wait_timer_) g_source_remove(std::exchange(paint_wait_timer_, 0));
  if (paint_wait_handler_ && first) g_signal_handler_disconnect(first->view, paint_wait_handler_);
  paint_wait_handler_ = 0;
  if (destroying_all_) return;

  // The grant first: the held pages may have frames of anyone's. The first window is still there
  // (its closing lets the pages go before it goes), and the held ones share its process.
  if (first) accept_local_addresses_from_process(first->view);
  for (const auto& label : held) {
    auto* entry = find(label);
    // A window that was sent elsewhere meanwhile keeps that load.
    if (entry && !webkit_web_view_get_uri(entry->view)) {
      webkit_web_view_load_uri(entry->view, page_url(entry->settings.page, host_).c_str());
    }
  }
}

void GtkWindows::on_destroyed(const std::string& label_ref) {
  const std::string label = label_ref;  // the entry that holds `label_ref` goes away below
  if (label == first_page_label_) release_held_pages();
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  WindowEntry* entry = it->second.get();
  dispatch(label, WindowEvent{WindowEventKind::Destroyed});
  *entry->alive = false;
  g_signal_handlers_disconnect_by_data(entry->window, entry);
  g_signal_handlers_disconnect_by_data(entry->view, entry);
  disconnect_page_channel(*entry);
  g_object_unref(entry->ucm);
  if (entry->css) g_object_unref(entry->css);
  if (entry->backdrop) cairo_surface_destroy(entry->backdrop);
  windows_.erase(it);
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
  if (host_.window_state) {
    if (auto st = host_.window_state->save(); !st) log_warning(log_target::lib, st.error());
  }
  after_window_gone(gtk_loop_, windows_.size(), destroying_all_);
}

void GtkWindows::destroy_all() {
  destroying_all_ = true;
  const auto labels = order_;
  for (const auto& label : labels) {
    if (auto* e = find(label)) gtk_widget_destroy(e->window);
  }
  destroying_all_ = false;
}

void GtkWindows::set_window_theme(std::optional<Theme> theme) {
  theme_follows_desktop_ = !theme.has_value();
  bool dark;
  if (theme) {
    dark = *theme == Theme::Dark;
  } else {
    const auto& light_flag = host_.apps_use_light_theme;
    dark = !(light_flag ? light_flag() : std::nullopt).value_or(false);
  }
  // Pages see it as their colour scheme.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void GtkWindows::broadcast_theme(Theme theme) {
  if (theme_follows_desktop_) {
    // Set only when it differs: every setting of the switch comes back as a desktop change to look at.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    if ((dark != FALSE) != (theme == Theme::Dark)) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", theme == Theme::Dark ? TRUE : FALSE, nullptr);
    }
  }
  const auto labels = order_;
  for (const auto& label : labels) dispatch(label, WindowEvent{WindowEventKind::ThemeChanged, theme});
}

Status GtkWindows::deliver(const std::string& label, const std::string& event, const std::string& payload_json) {
  if (!label.empty()) {
    auto* e = find(label);
    if (!e) return not_found(label);
    queue_event(*e, event, payload_json);
    return ok_status();
  }
  for (const auto& l : order_) queue_event(*find(l), event, payload_json);
  return ok_status();
}

}  // namespace ovix::platform::gtk
