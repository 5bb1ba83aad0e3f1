// The tray menu as a StatusNotifierItem host sees it: read over the bus in the menu protocol that
// panels use, and each entry clicked there. "Open Notch" needs the notch page of the stand-in
// service, so these cases run alone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "status_notifier_host.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

struct MenuEntry {
  int id = 0;
  std::string type;  // "standard" or "separator"
  std::string label;
};

// The top level of the menu's layout, in order.
std::vector<MenuEntry> menu_entries(GVariant* layout_reply) {
  std::vector<MenuEntry> entries;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const gchar* text = nullptr;
    entry.type = g_variant_lookup(properties, "type", "&s", &text) ? text : "standard";
    if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return entries;
}

class TrayMenuOverTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    Session::Options options;
    options.with_service = true;
    options.with_session_bus = true;
    // The test's bus has no accessibility bus: the toolkit's bridge would only fail at start.
    options.program_env = {"NO_AT_BRIDGE=1"};
    options.before_program = [this](Session& s) {
      watcher_ = std::make_unique<StandInWatcher>(s.bus_address(), StandInWatcher::Options{});
    };
    session_ = std::make_unique<Session>(options);
    ASSERT_TRUE(watcher_->owns_name());
    ASSERT_TRUE(watcher_->wait_for_registrations(1)) << s().program_log();
    item_ = watcher_->registrations().front();
    host_ = std::make_unique<BusClient>(s().bus_address());
    // Where the item says its menu is, as a host reads it once.
    const auto menu = host_->property(item_, "Menu");
    ASSERT_TRUE(menu.value && g_variant_is_of_type(menu.value, G_VARIANT_TYPE_OBJECT_PATH)) << menu.error;
    menu_path_ = g_variant_get_string(menu.value, nullptr);
  }

  Session& s() { return *session_; }

  BusReply layout() {
    return host_->call(item_, menu_path_, kMenuInterface, "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  }

  // A click on the entry, as a host sends it.
  BusReply click(int id) {
    return host_->call(item_, menu_path_, kMenuInterface, "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }

  bool main_visible(bool visible) {
    return eventually([&] {
      const auto main = s().window("main");
      return main && main->value("visible", !visible) == visible;
    });
  }

  std::unique_ptr<StandInWatcher> watcher_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<BusClient> host_;
  std::string item_;
  std::string menu_path_;
};

TEST_F(TrayMenuOverTheBus, ListsTheSevenEntriesInOrderAndEachClickDoesItsWork) {
  const std::string service_page =
      "location.href.startsWith('" + std::string(OVIX_E2E_ORIGIN) + "/') && document.readyState === 'complete'";
  ASSERT_TRUE(s().wait_for("main", service_page)) << s().program_log();
  ASSERT_TRUE(s().wait_for("notch", service_page + " && window.__notch && window.__notch.ready === 'ok'"))
      << s().program_log();

  const auto reply = layout();
  ASSERT_TRUE(reply.value) << reply.error;
  const auto entries = menu_entries(reply.value);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& e : entries) shown.emplace_back(e.type, e.label);
  ASSERT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"standard", "Open Ovix"},
                                                                     {"standard", "New Chat"},
                                                                     {"standard", "Open Notch"},
                                                                     {"separator", ""},
                                                                     {"standard", "Check for Updates\u2026"},
                                                                     {"separator", ""},
                                                                     {"standard", "Quit Ovix"}}));

  ASSERT_EQ(s().eval("main",
                     "(window.__heard = [], ['desktop:navigate', 'desktop:new-chat', "
                     "'desktop:check-updates'].forEach((name) => window.__OVIX_IPC__.listen(name, "
                     "(e) => window.__heard.push(name + ' ' + JSON.stringify(e.payload)))), true)"),
            true);
  const auto hide_main = [&] {
    ASSERT_TRUE(eventually([&] { return s().request({{"op", "tray_shown"}}).value("value", false); }));
    ASSERT_TRUE(s().request({{"op", "close"}, {"label", "main"}}).value("ok", false));
    ASSERT_TRUE(main_visible(false)) << s().program_log();
  };

  // Open Ovix: the hidden main window comes back.
  hide_main();
  ASSERT_TRUE(click(entries[0].id).value);
  EXPECT_TRUE(main_visible(true)) << s().program_log();

  // New Chat: the window comes back, and the pages hear the two events in order.
  hide_main();
  ASSERT_TRUE(click(entries[1].id).value);
  EXPECT_TRUE(main_visible(true)) << s().program_log();
  ASSERT_TRUE(s().wait_for("main", "window.__heard.length >= 2")) << s().eval("main", "window.__heard");
  EXPECT_EQ(s().eval("main", "window.__heard"), Json::array({"desktop:navigate \"/\"", "desktop:new-chat null"}));

  // Open Notch: the panel opens.
  ASSERT_TRUE(click(entries[2].id).value);
  EXPECT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:open')"))
      << s().eval("notch", "window.__notch");

  // Check for Updates: the pages are asked.
  ASSERT_TRUE(click(entries[4].id).value);
  ASSERT_TRUE(s().wait_for("main", "window.__heard.length >= 3")) << s().eval("main", "window.__heard");
  EXPECT_EQ(s().eval("main", "window.__heard[2]"), "desktop:check-updates null");

  // Quit Ovix: the program ends with 0, though minimize to tray is on. The click's answer may be
  // lost as the program goes.
  (void)click(entries[6].id);
  EXPECT_EQ(s().program().wait(60s), 0) << s().program_log();
}

}  // namespace
}  // namespace ovix::e2e
