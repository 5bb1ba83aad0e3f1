#pragma once
// The desktop side of a StatusNotifierItem, for the end-to-end tests: a stand-in watcher that
// takes (or refuses) registrations and says whether a host shows items, the stand-in settings
// that speak for the panel's colours (a settings portal whose colour scheme the test changes,
// Xfce's panel and its settings store), and a host's calls on the item and its menu. Each
// stand-in has its own connection to the test's private bus and its own thread, so it answers
// while the test waits on the program.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovix::e2e {

// A connection to the bus served by a thread of its own; everything that touches the connection's
// objects runs there.
class BusThread {
 public:
  explicit BusThread(const std::string& address);
  virtual ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  // Waits until the stand-in owns its name; false when it did not.
  bool owns_name();
  // Sends a signal from the stand-in's connection and waits until it is sent: a floating
  // `parameters` is taken. Signals of one connection reach every peer in the order sent.
  void emit(const char* path, const char* interface, const char* member, GVariant* parameters);

 protected:
  // Asks for the name; on the thread. Ownership comes, and may be lost, later.
  void own_name(const char* name, GBusNameOwnerFlags flags);
  // Serves the one interface of `interface_xml` at `path` through `vtable`, with `data` for its
  // calls; on the thread, before the name is asked for.
  void serve(const char* path, const char* interface_xml, const GDBusInterfaceVTable& vtable, void* data);
  // Gives the name up and takes the object served off the bus, as a panel or service that ends
  // does; on the thread.
  void give_up_name();
  // Runs `work` on the thread and waits for it.
  void run(const std::function<void()>& work);
  // Ends the thread; a subclass calls it first in its destructor, before its own members go.
  void stop();
  GDBusConnection* bus() const { return bus_; }

 private:
  void set_owned(bool owned);

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  std::mutex owned_mutex_;
  bool owned_ = false;
  guint owner_id_ = 0;
  guint object_id_ = 0;
};

class StandInWatcher final : public BusThread {
 public:
  enum class Answer {
    Accept,  // takes every item
    Refuse,  // answers each registration with an error
    Hold,    // keeps each registration unanswered until `answer_held`
  };
  struct Options {
    Answer answer = Answer::Accept;
    bool host = true;      // IsStatusNotifierHostRegistered
    bool replace = false;  // takes the watcher's name from its present owner
  };

  StandInWatcher(const std::string& address, Options options);
  ~StandInWatcher() override;

  // The services that asked to be registered, in order (also those refused or held).
  std::vector<std::string> registrations();
  bool wait_for_registrations(std::size_t count);
  // Answers the held registrations: taken, or refused.
  void answer_held(bool accept);
  // A host comes or goes: the property changes and the watcher's signal says so.
  void set_host(bool shown);
  // Each NewIcon signal of any item on the bus, by the item's sender.
  std::size_t new_icon_signals();
  // Gives the name up, as a panel that ends does.
  void leave();

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             GDBusMethodInvocation*, gpointer);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                   gpointer);

  Options options_;
  std::mutex mutex_;
  std::vector<std::string> registrations_;
  std::vector<GDBusMethodInvocation*> held_;
  std::vector<std::string> items_;
  std::size_t new_icons_ = 0;
  bool host_;
  guint signal_id_ = 0;
};

// The desktop portal's colour scheme: 1 dark, 2 light, 0 no preference.
class StandInPortal final : public BusThread {
 public:
  StandInPortal(const std::string& address, unsigned scheme);
  ~StandInPortal() override;
  // Changes the scheme and tells the bus, as the desktop does when the user switches.
  void set_scheme(unsigned scheme);
  // Tells the bus of a change of some other setting; the scheme stays as it is.
  void announce(const char* name_space, const char* key, GVariant* value);

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             GDBusMethodInvocation*, gpointer);
  std::mutex mutex_;
  unsigned scheme_;
};

// Xfce's panel, as far as others can tell that it runs: it owns its name on the bus.
class StandInXfcePanel final : public BusThread {
 public:
  explicit StandInXfcePanel(const std::string& address);
  ~StandInXfcePanel() override;
};

// Xfce's settings store (xfconf), holding the panel's dark mode as a boolean, as a value of
// another type, or not at all; or a store that takes every question and never answers one.
class StandInXfconf final : public BusThread {
 public:
  static constexpr const char* kPanelChannel = "xfce4-panel";
  static constexpr const char* kDarkMode = "/panels/dark-mode";

  // `dark_mode` null: the panel's channel does not hold it. A floating value is taken.
  StandInXfconf(const std::string& address, GVariant* dark_mode, bool answers = true);
  ~StandInXfconf() override;
  // Sets a property, or removes it when `value` is null, and tells the bus as the store does.
  void set(const char* channel, const char* property, GVariant* value);
  void set_dark_mode(GVariant* value) { set(kPanelChannel, kDarkMode, value); }

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             GDBusMethodInvocation*, gpointer);
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, GVariant*> properties_;  // owned
  bool answers_;
  std::vector<GDBusMethodInvocation*> held_;
};

// What a reply, or its error, says.
struct BusReply {
  GVariant* value = nullptr;  // owned; null on an error
  std::string error;          // the error's D-Bus name, e.g. "org.freedesktop.DBus.Error.InvalidArgs"
  BusReply() = default;
  BusReply(BusReply&& other) noexcept : value(other.value), error(std::move(other.error)) { other.value = nullptr; }
  BusReply& operator=(BusReply&& other) noexcept {
    std::swap(value, other.value);
    std::swap(error, other.error);
    return *this;
  }
  ~BusReply() {
    if (value) g_variant_unref(value);
  }
};

// A host's calls, made from the test's own thread and waited for.
class BusClient {
 public:
  explicit BusClient(const std::string& address);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  BusReply call(const std::string& service, const std::string& path, const std::string& interface,
                const std::string& method, GVariant* arguments);
  // A property of the item's interface, unwrapped; null when it cannot be read.
  BusReply property(const std::string& service, const std::string& name);

 private:
  GDBusConnection* bus_;
};

}  // namespace ovix::e2e
