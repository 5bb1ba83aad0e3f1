#include "status_notifier_host.h"

#include <future>
#include <stdexcept>

#include "harness.h"

namespace ovix::e2e {
namespace {

constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

constexpr const char* kPortalXml = R"xml(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
    </signal>
  </interface>
</node>)xml";

constexpr const char* kXfconfXml = R"xml(<node>
  <interface name="org.xfce.Xfconf">
    <method name="GetProperty">
      <arg name="channel" type="s" direction="in"/><arg name="property" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="PropertyChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <signal name="PropertyRemoved"><arg type="s"/><arg type="s"/></signal>
  </interface>
</node>)xml";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kXfconfName = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";

// Parses the XML and keeps only its first interface. The interface is referenced before the node
// is released so that it outlives the node, and malformed XML throws instead of returning null.
GDBusInterfaceInfo* interface_of(const char* xml) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (!node) throw std::runtime_error("bad interface description");
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

// Authenticates as a client and registers as a message-bus connection, which owning names needs.
// The error text is copied before the error is freed, because the throw message is built after
// that.
GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot connect to the test bus: " + why);
  }
  return bus;
}

}  // namespace

// The thread pushes the context as its thread-default. GLib ties the callbacks of objects,
// subscriptions and owned names to the thread-default context at the moment they are set up, which
// is why every such call here is made inside run().
BusThread::BusThread(const std::string& address)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)), bus_(connect(address)) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

// stop() comes first so that the bus thread has finished with the connection, loop and context
// before they are released.
BusThread::~BusThread() {
  stop();
  if (bus_) g_object_unref(bus_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// The Job can live on this stack frame because finished.wait() does not return until the callback
// has called set_value. The callback returns G_SOURCE_REMOVE, so the work runs only once.
void BusThread::run(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::promise<void> done;
  } job{&work, {}};
  auto finished = job.done.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        (*j->work)();
        j->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  finished.wait();
}

// joinable() makes a second call a no-op, since the derived destructors call stop() themselves and
// then ~BusThread calls it again. The connection is closed on its own thread before the loop
// quits.
void BusThread::stop() {
  if (!thread_.joinable()) return;
  // Closing the connection gives up its names: the bus tells the program at once.
  run([this] { g_dbus_connection_close_sync(bus_, nullptr, nullptr); });
  g_main_loop_quit(loop_);
  thread_.join();
}

// ref_sink takes ownership of a floating tuple so that it stays alive until the signal has gone
// out. The flush puts the signal on the wire before run() returns, so the program may already be
// handling it when emit returns.
void BusThread::emit(const char* path, const char* interface, const char* member, GVariant* parameters) {
  if (parameters) g_variant_ref_sink(parameters);
  run([&] {
    g_dbus_connection_emit_signal(bus_, nullptr, path, interface, member, parameters, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  });
  if (parameters) g_variant_unref(parameters);
}

// Both callbacks come in on the bus thread and only flip owned_. The test thread learns that the
// name is owned through owns_name().
void BusThread::own_name(const char* name, GBusNameOwnerFlags flags) {
  owner_id_ = g_bus_own_name_on_connection(
      bus_, name, flags,
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<BusThread*>(data)->set_owned(true); },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<BusThread*>(data)->set_owned(false); }, this,
      nullptr);
}

void BusThread::set_owned(bool owned) {
  std::lock_guard lock(owned_mutex_);
  owned_ = owned;
}

void BusThread::serve(const char* path, const char* interface_xml, const GDBusInterfaceVTable& vtable, void* data) {
  GDBusInterfaceInfo* info = interface_of(interface_xml);
  object_id_ = g_dbus_connection_register_object(bus_, path, info, &vtable, data, nullptr, nullptr);
  g_dbus_interface_info_unref(info);
}

// The ids are reset to zero so that a second call does nothing. owned_ is cleared here directly,
// so owns_name() stops reporting the name at once.
void BusThread::give_up_name() {
  if (owner_id_) g_bus_unown_name(owner_id_);
  owner_id_ = 0;
  set_owned(false);
  if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  object_id_ = 0;
}

// Polls under the mutex until the name-acquired callback has run, and returns false if that does
// not happen within eventually's time.
bool BusThread::owns_name() {
  return eventually([this] {
    std::lock_guard lock(owned_mutex_);
    return owned_;
  });
}

// Counts NewIcon from any sender on any path. The name allows replacement so that another watcher
// can take it over, and options_.replace makes this one take it from a current owner.
StandInWatcher::StandInWatcher(const std::string& address, Options options)
    : BusThread(address), options_(options), host_(options.host) {
  run([this] {
    static const GDBusInterfaceVTable vtable = {
        &StandInWatcher::on_method_call, &StandInWatcher::on_get_property, nullptr, {}};
    serve(kWatcherPath, kWatcherXml, vtable, this);
    signal_id_ = g_dbus_connection_signal_subscribe(
        bus(), nullptr, "org.kde.StatusNotifierItem", "NewIcon", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
          auto* self = static_cast<StandInWatcher*>(data);
          std::lock_guard lock(self->mutex_);
          ++self->new_icons_;
        },
        this, nullptr);
    auto flags = G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT;
    if (options_.replace) flags = static_cast<GBusNameOwnerFlags>(flags | G_BUS_NAME_OWNER_FLAGS_REPLACE);
    own_name(kWatcherName, flags);
  });
}

// leave() runs while the connection is still open, so held registrations get an error reply
// instead of staying pending until the connection closes.
StandInWatcher::~StandInWatcher() {
  leave();
  stop();
}

void StandInWatcher::leave() {
  run([this] {
    give_up_name();
    if (signal_id_) g_dbus_connection_signal_unsubscribe(bus(), signal_id_);
    signal_id_ = 0;
    std::lock_guard lock(mutex_);
    for (auto* invocation : held_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "watcher left");
    }
    held_.clear();
  });
}

std::vector<std::string> StandInWatcher::registrations() {
  std::lock_guard lock(mutex_);
  return registrations_;
}

// Counts every RegisterStatusNotifierItem call, whether it was accepted, refused or held.
bool StandInWatcher::wait_for_registrations(std::size_t count) {
  return eventually([&] { return registrations().size() >= count; });
}

// Runs on the bus thread that received the invocations. Each held call is answered exactly once
// and then dropped from held_.
void StandInWatcher::answer_held(bool accept) {
  run([this, accept] {
    std::lock_guard lock(mutex_);
    for (auto* invocation : held_) {
      if (accept) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
      } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
      }
    }
    held_.clear();
  });
}

// host_ is set before the signal is emitted, so a read of IsStatusNotifierHostRegistered made
// after the signal already sees the new value.
void StandInWatcher::set_host(bool shown) {
  {
    std::lock_guard lock(mutex_);
    host_ = shown;
  }
  emit(kWatcherPath, kWatcherName, shown ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
}

std::size_t StandInWatcher::new_icon_signals() {
  std::lock_guard lock(mutex_);
  return new_icons_;
}

// Both methods take one string, so the service name is read before branching. Host registration is
// always accepted and is not recorded. Every item registration is recorded, but only an accepted
// one joins items_, which is what RegisteredStatusNotifierItems lists. A held invocation stays
// unanswered until answer_held() or leave().
void StandInWatcher::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StandInWatcher*>(data);
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::string(method) == "RegisterStatusNotifierHost") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  std::lock_guard lock(self->mutex_);
  self->registrations_.emplace_back(service);
  switch (self->options_.answer) {
    case Answer::Accept:
      self->items_.emplace_back(service);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      break;
    case Answer::Refuse:
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
      break;
    case Answer::Hold: self->held_.push_back(invocation); break;
  }
}

// Any property other than the two named ones is RegisteredStatusNotifierItems, built as an "as"
// array from the accepted items.
GVariant* StandInWatcher::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* property, GError**, gpointer data) {
  auto* self = static_cast<StandInWatcher*>(data);
  std::lock_guard lock(self->mutex_);
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(self->host_);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : self->items_) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

StandInPortal::StandInPortal(const std::string& address, unsigned scheme) : BusThread(address), scheme_(scheme) {
  run([this] {
    static const GDBusInterfaceVTable vtable = {&StandInPortal::on_method_call, nullptr, nullptr, {}};
    serve(kPortalPath, kPortalXml, vtable, this);
    own_name(kPortalName, G_BUS_NAME_OWNER_FLAGS_NONE);
  });
}

StandInPortal::~StandInPortal() {
  run([this] { give_up_name(); });
  stop();
}

void StandInPortal::set_scheme(unsigned scheme) {
  {
    std::lock_guard lock(mutex_);
    scheme_ = scheme;
  }
  announce("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme));
}

void StandInPortal::announce(const char* name_space, const char* key, GVariant* value) {
  emit(kPortalPath, "org.freedesktop.portal.Settings", "SettingChanged",
       g_variant_new("(ssv)", name_space, key, value));
}

// Serves both Read and ReadOne with the same "(v)" reply. Only appearance/color-scheme is known,
// answered as a uint32 such as 1. Any other key gets the portal's NotFound error.
void StandInPortal::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StandInPortal*>(data);
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  if (std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
    return;
  }
  std::lock_guard lock(self->mutex_);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_uint32(self->scheme_)));
}

// Only owns the panel's name and serves no object, so only the name's presence on the bus can be
// observed.
StandInXfcePanel::StandInXfcePanel(const std::string& address) : BusThread(address) {
  run([this] { own_name("org.xfce.Panel", G_BUS_NAME_OWNER_FLAGS_NONE); });
}

StandInXfcePanel::~StandInXfcePanel() {
  run([this] { give_up_name(); });
  stop();
}

// The optional dark-mode value is sunk into the map, which owns it until the destructor. When
// answers is false, every GetProperty call is held and never answered until destruction.
StandInXfconf::StandInXfconf(const std::string& address, GVariant* dark_mode, bool answers)
    : BusThread(address), answers_(answers) {
  if (dark_mode) properties_[{kPanelChannel, kDarkMode}] = g_variant_ref_sink(dark_mode);
  run([this] {
    static const GDBusInterfaceVTable vtable = {&StandInXfconf::on_method_call, nullptr, nullptr, {}};
    serve(kXfconfPath, kXfconfXml, vtable, this);
    own_name(kXfconfName, G_BUS_NAME_OWNER_FLAGS_NONE);
  });
}

// Held calls are failed on the bus thread before stop(). The stored variants are released only
// after the thread has joined, so no handler can still be reading them.
StandInXfconf::~StandInXfconf() {
  run([this] {
    give_up_name();
    std::lock_guard lock(mutex_);
    for (auto* invocation : held_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "store left");
    }
    held_.clear();
  });
  stop();
  for (auto& [key, value] : properties_) g_variant_unref(value);
}

// A null value removes the property. For example, set(c, p, nullptr) creates an empty slot through
// operator[], erases it, and then emits PropertyRemoved. Otherwise the map keeps one reference and
// the signal tuple takes its own.
void StandInXfconf::set(const char* channel, const char* property, GVariant* value) {
  if (value) g_variant_ref_sink(value);
  {
    std::lock_guard lock(mutex_);
    auto& slot = properties_[{channel, property}];
    if (slot) g_variant_unref(slot);
    slot = value;
    if (!value) properties_.erase({channel, property});
  }
  if (value) {
    emit(kXfconfPath, kXfconfName, "PropertyChanged", g_variant_new("(ssv)", channel, property, value));
  } else {
    emit(kXfconfPath, kXfconfName, "PropertyRemoved", g_variant_new("(ss)", channel, property));
  }
}

void StandInXfconf::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StandInXfconf*>(data);
  const gchar* channel = nullptr;
  const gchar* property = nullptr;
  g_variant_get(parameters, "(&s&s)", &channel, &property);
  std::lock_guard lock(self->mutex_);
  if (!self->answers_) {
    self->held_.push_back(invocation);
    return;
  }
  // Lookup is by the (channel, property) pair, and an unknown pair gets the store's
  // PropertyNotFound error.
  const auto found = self->properties_.find({channel, property});
  if (found == self->properties_.end()) {
    // The store's own error for a property never set.
    const std::string message =
        std::string("Property \"") + property + "\" does not exist on channel \"" + channel + "\"";
    g_dbus_method_invocation_return_dbus_error(invocation, "org.xfce.Xfconf.Error.PropertyNotFound", message.c_str());
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", found->second));
}

BusClient::BusClient(const std::string& address) : bus_(connect(address)) {}

BusClient::~BusClient() {
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

// Waits at most 30 s. On failure the error is the remote D-Bus error name when there is one (for
// example "org.freedesktop.DBus.Error.Failed" for a refused registration), and the local message
// otherwise.
BusReply BusClient::call(const std::string& service, const std::string& path, const std::string& interface,
                         const std::string& method, GVariant* arguments) {
  GError* error = nullptr;
  BusReply reply;
  reply.value = g_dbus_connection_call_sync(bus_, service.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                            arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  if (!reply.value) {
    gchar* name = g_dbus_error_get_remote_error(error);
    reply.error = name ? name : error->message;
    g_free(name);
    g_error_free(error);
  }
  return reply;
}

// Reads a StatusNotifierItem property at its fixed path and unwraps the "(v)" reply, so
// inner.value is the property's own value. On failure the error reply is passed through unchanged.
BusReply BusClient::property(const std::string& service, const std::string& name) {
  auto reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
  if (!reply.value) return reply;
  BusReply inner;
  g_variant_get(reply.value, "(v)", &inner.value);
  return inner;
}

}  // namespace ovix::e2e
