/*
 * Sends desktop notifications to the freedesktop notification service without blocking. show files
 * each request under a fresh id with its own time-out, and advance moves every request that has no
 * call yet through the steps still missing: the session bus, the name watch's first report,
 * whether the present owner reads body markup, and then the Notify call. Each asynchronous answer
 * comes back through advance or finish; finish removes a request and calls its done, while
 * drop_pending removes them all and calls none. Cancellables tie each callback to this object, so
 * a callback whose call was cancelled returns before reading its data.
 */
#include "platform/gtk/notifications.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/glib_error.h"
#include "platform/gtk/session_bus.h"

namespace ovix::platform::gtk {

namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr const char* kServicePath = "/org/freedesktop/Notifications";
constexpr const char* kServiceInterface = "org.freedesktop.Notifications";

// The bound in whole milliseconds, as GLib's timers and the capabilities call take it; for
// example, two seconds becomes 2000.
constexpr auto kBoundMs = static_cast<guint>(std::chrono::milliseconds(kNotificationAnswerBound).count());

// The service's own words: a remote error carries "GDBus.Error:<name>: " before them.
std::string remote_error_text(GError* error) {
  if (error && g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return take_error(error, "the notification service refused it");
}

// True when any entry of the reply's one string array is "body-markup"; the iterator is freed here
// because g_variant_get allocated it.
bool lists_body_markup(GVariant* reply) {
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  bool found = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (std::strcmp(capability, "body-markup") == 0) found = true;
  }
  g_variant_iter_free(capabilities);
  return found;
}

void drop_call(GCancellable*& call) {
  if (!call) return;
  g_cancellable_cancel(call);
  g_object_unref(call);
  call = nullptr;
}

}  // namespace

GtkNotifications::GtkNotifications(NotificationSender sender)
    : sender_(std::move(sender)), cancellable_(g_cancellable_new()) {}

// Every call and timer is cancelled or removed before the bus and the shared cancellable go, so
// any callback still to come finds its call cancelled and returns without touching this object.
GtkNotifications::~GtkNotifications() {
  drop_pending();
  forget_capabilities();
  g_cancellable_cancel(cancellable_);
  if (name_watch_) g_bus_unwatch_name(name_watch_);
  if (bus_) g_object_unref(bus_);
  g_object_unref(cancellable_);
}

void GtkNotifications::show(Notification notification, NotifyDone done) {
  // Without a session bus the answer comes at once, before show returns, and nothing is filed.
  if (!has_session_bus()) return done(fail("there is no session bus to reach the notification service"));
  const std::uint64_t id = ++last_id_;
  Pending& pending = pending_[id];
  pending.notification = std::move(notification);
  pending.done = std::move(done);
  // The timer owns its ticket: the destroy notify deletes it when the source is removed or ends,
  // so on_bound never frees it.
  pending.bound = g_timeout_add_full(G_PRIORITY_DEFAULT, kBoundMs, &GtkNotifications::on_bound, new Ticket{this, id},
                                     [](gpointer ticket) { delete static_cast<Ticket*>(ticket); });
  advance();
}

void GtkNotifications::drop_pending() {
  auto dropped = std::exchange(pending_, {});
  for (auto& [id, pending] : dropped) {
    if (pending.bound) g_source_remove(pending.bound);
    drop_call(pending.call);
  }
  // `dropped` goes here, with every `done` in it unheard.
}

void GtkNotifications::advance() {
  bool unsent = false;
  // Only requests without a call need further steps; once every one is sent there is nothing to
  // ask for.
  for (const auto& [id, pending] : pending_) unsent = unsent || !pending.call;
  if (!unsent) return;
  if (!bus_) {
    if (asking_bus_) return;
    asking_bus_ = true;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &GtkNotifications::on_bus, this);
    return;
  }
  // The watch says who owns the name first: capabilities asked before then could be another's.
  if (!owner_) return;
  // An owner of "" still gets past the check above, because the capabilities call may start the
  // service itself; only one capabilities call is out at a time.
  if (!reads_markup_) {
    if (!capabilities_call_) ask_capabilities();
    return;
  }
  send_unsent(*reads_markup_);
}

void GtkNotifications::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  // A cancelled call means the object is going or gone, so data is not read.
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<GtkNotifications*>(data);
  self->asking_bus_ = false;
  // No request can have been sent without a bus, so every pending one fails here with the bus's
  // error text.
  if (!bus) return self->fail_unsent(take_error(error, "the session bus cannot be reached"));
  self->bus_ = bus;
  // Not started by this watch: a service the bus would start for a call is started by the call.
  self->name_watch_ = g_bus_watch_name_on_connection(bus, kServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     &GtkNotifications::on_owner_appeared,
                                                     &GtkNotifications::on_owner_vanished, self, nullptr);
}

void GtkNotifications::on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  static_cast<GtkNotifications*>(data)->owner_changed(owner ? owner : "");
}

void GtkNotifications::on_owner_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<GtkNotifications*>(data)->owner_changed("");
}

void GtkNotifications::owner_changed(const std::string& owner) {
  // Any change of owner, to or from nobody included, drops the markup answer and cancels a
  // capabilities call still out, so the next step asks the new owner.
  if (owner_ != owner) forget_capabilities();
  owner_ = owner;
  advance();
}

void GtkNotifications::forget_capabilities() {
  reads_markup_.reset();
  drop_call(capabilities_call_);
}

void GtkNotifications::ask_capabilities() {
  capabilities_call_ = g_cancellable_new();
  // Nobody may own the name yet: the call may start the service, as the notification would.
  g_dbus_connection_call(bus_, kServiceName, kServicePath, kServiceInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kBoundMs),
                         capabilities_call_, &GtkNotifications::on_capabilities, this);
}

void GtkNotifications::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<GtkNotifications*>(data);
  g_object_unref(self->capabilities_call_);
  self->capabilities_call_ = nullptr;
  if (!reply) {
    // Nothing is kept: the next notification asks again. This one goes as it is, and a service
    // that is not there says so in its own answer.
    g_error_free(error);
    // Every unsent request goes now with reads_markup false, while reads_markup_ stays empty.
    return self->send_unsent(false);
  }
  self->reads_markup_ = lists_body_markup(reply);
  g_variant_unref(reply);
  self->advance();
}

void GtkNotifications::send_unsent(bool reads_markup) {
  for (auto& [id, pending] : pending_) {
    if (pending.call) continue;
    const auto& body = pending.notification.body;
    const std::string text = body ? notification_body_for_service(*body, reads_markup) : std::string();
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(sender_.desktop_entry.c_str()));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(::getpid()));
    const gchar* const no_actions[] = {nullptr};
    // Notify's arguments in the specification's order: a replaces id of 0 asks for a new
    // notification, no actions are offered, and an expire time of -1 leaves the display time to
    // the service.
    GVariant* parameters = g_variant_new("(susss^asa{sv}i)", sender_.app_name.c_str(), 0u, sender_.icon.c_str(),
                                         pending.notification.title.c_str(), text.c_str(), no_actions, &hints, -1);
    pending.call = g_cancellable_new();
    // No time-out of the bus's own: the bound answers first, in the program's words.
    g_dbus_connection_call(bus_, kServiceName, kServicePath, kServiceInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, pending.call,
                           &GtkNotifications::on_notified, new Ticket{this, id});
  }
}

void GtkNotifications::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  if (!reply) return ticket->self->finish(ticket->id, fail(remote_error_text(error)));
  g_variant_unref(reply);
  ticket->self->finish(ticket->id, ok_status());
}

gboolean GtkNotifications::on_bound(gpointer data) {
  const auto* ticket = static_cast<const Ticket*>(data);
  auto* self = ticket->self;
  if (auto found = self->pending_.find(ticket->id); found != self->pending_.end()) {
    found->second.bound = 0;  // this source ends as it returns
    // The bound counts from show, so a request still waiting for the bus, the owner or the
    // capabilities answer times out here as well.
    self->finish(ticket->id, fail(notification_timed_out_text()));
  }
  return G_SOURCE_REMOVE;
}

// The entry leaves the map before done runs, so done may call show or drop_pending without meeting
// it, and a second finish for the same id does nothing.
void GtkNotifications::finish(std::uint64_t id, Status result) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Pending pending = std::move(found->second);
  pending_.erase(found);
  if (pending.bound) g_source_remove(pending.bound);
  // A service that answers later may still show it: the call is on its way and only our wait ends.
  drop_call(pending.call);
  pending.done(std::move(result));
}

void GtkNotifications::fail_unsent(const std::string& reason) {
  // The ids are gathered first because finish erases entries from pending_, which a loop over the
  // map itself could not survive.
  std::vector<std::uint64_t> unsent;
  for (const auto& [id, pending] : pending_) {
    if (!pending.call) unsent.push_back(id);
  }
  for (const auto id : unsent) finish(id, fail(reason));
}

}  // namespace ovix::platform::gtk
