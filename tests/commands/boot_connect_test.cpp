#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "config/url_rules.h"
#include "context/app_context.h"
#include "context/command_access.h"
#include "context/page_assets.h"
#include "support/loopback.h"
#include "support.h"
#include "support/embedded_context.h"

namespace ovix::commands {
namespace {

using core::connect_with_timeout;
using core::SocketAddress;
using platform::CommandReply;
using testing::describe;
using testing::Latch;

constexpr const char* start_page = "ovix-app://localhost";
const std::string service_host = config::production_origin_url().host()->serialized;

// The application with its permission tables on the sim, the start page in "main", and a command
// sink built as the window shell builds it: the gate first, then the dispatcher. Replies reach the
// pages through the event loop, as they do on the real backend, so the order of a window request and
// a reply is the order they were handed to the loop.
class BootConnectThroughTheGate : public ::testing::Test {
 protected:
  BootConnectThroughTheGate()
      : context_(ovix::testing::embedded_context()), app_(platform_, context_, context_->version_text()) {
    app_.manage(core::new_app_state(core::default_desktop_prefs(), platform_.clock().now()));
    environment_.runtime = std::make_shared<core::TaskRuntime>();
    platform::AppWiring wiring;
    // The built-in pages' scheme and host, which name the start page's origin.
    wiring.page_scheme = std::string(config::LOCAL_PAGE_SCHEME);
    wiring.page_host = std::string(config::LOCAL_PAGE_HOST);
    wiring.commands = [this](platform::CommandRequest request, platform::Responder responder) {
      auto grants = gate_command(context_->command_access,
                                 GateRequest{request.name, request.caller.window_label, request.caller.webview_label,
                                             PageCaller::from_url(request.caller.origin), std::nullopt});
      if (!grants) return (void)responder.reject(grants.error());
      const std::string name = request.name;
      if (!invoke_handler(app_, std::move(request), responder, environment_)) {
        responder.reject(command_not_found_text(name));
      }
    };
    (void)platform_.build(std::move(wiring));
    platform::WindowSpec main;
    main.label = "main";
    main.page = platform::PageLocation::local("index.html");
    EXPECT_TRUE(platform_.windows().create(std::move(main)).ok());
  }
  ~BootConnectThroughTheGate() override { environment_.runtime->shutdown(); }

  // The service host resolves to a port on 127.0.0.1.
  void serve_at(std::uint16_t port) {
    environment_.probe.resolve = [port](const std::string& host, std::uint16_t) -> Result<std::vector<SocketAddress>> {
      if (host != service_host) return fail("unexpected host " + host);
      return std::vector<SocketAddress>{*SocketAddress::from_ip("127.0.0.1", port)};
    };
  }

  struct Delivered {
    std::string reply;
    std::size_t navigations_before;  // navigate requests the window had taken when the reply arrived
  };

  // A page's command from the window `label`, from the page the window shows.
  void invoke(const std::string& label, const std::string& command) {
    platform_.invoke_async(label, command, json::Json::object(), [this](CommandReply reply) {
      auto deliver = [this, text = describe(reply)](std::size_t navigated) {
        std::lock_guard lock(mutex_);
        delivered_.push_back({text, navigated});
      };
      // On the loop the window's requests can be read; a loop that is gone delivers no requests.
      if (!platform_.loop().post([this, deliver] { deliver(navigations().size()); }).ok()) deliver(0);
    });
  }

  // Pumps the loop until `n` replies came, from the loop or (with the loop closed) from a worker.
  std::vector<Delivered> wait_for_replies(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + testing::hang_guard;
    for (;;) {
      platform_.sim_loop().pump();
      std::lock_guard lock(mutex_);
      if (delivered_.size() >= n || std::chrono::steady_clock::now() > deadline) return delivered_;
      std::this_thread::yield();
    }
  }

  std::vector<std::string> navigations() {
    std::vector<std::string> out;
    for (const auto& r : platform_.sim_windows().requests()) {
      if (const auto* n = std::get_if<platform::request::Navigate>(&r.request)) out.push_back(r.label + " " + n->url);
    }
    return out;
  }

  platform::sim::SimPlatform platform_;
  std::shared_ptr<const AppContext> context_;
  core::App app_;
  DispatchEnvironment environment_;
  std::mutex mutex_;
  std::vector<Delivered> delivered_;
};

TEST_F(BootConnectThroughTheGate, AReachableServiceIsNavigatedToBeforeTheReply) {
  ovix::testing::Listener service;
  serve_at(service.port());
  invoke("main", "boot_connect");
  auto replies = wait_for_replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply, R"(json:{"ok":true,"error":null})");
  EXPECT_EQ(replies[0].navigations_before, 1u);
  const std::string origin = config::production_origin_url().serialize();
  EXPECT_EQ(navigations(), std::vector<std::string>{"main " + origin});
  EXPECT_EQ(platform_.sim_windows().find("main")->url, origin);
}

TEST_F(BootConnectThroughTheGate, AnUnreachableServiceIsReportedInTheReplyAndNothingIsNavigated) {
  ovix::testing::RefusingPort refusing;
  serve_at(refusing.port());
  invoke("main", "boot_connect");
  auto replies = wait_for_replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply, "json:{\"ok\":false,\"error\":\"Unable to connect to " + service_host +
                                  ". Check your internet connection and try again.\"}");
  EXPECT_TRUE(navigations().empty());
}

TEST_F(BootConnectThroughTheGate, OnlyTheStartPageInMainMayConnect) {
  // The service in main, and the start page in a window that is not main.
  platform_.sim_windows().load_page("main", std::string(config::PRODUCTION_ORIGIN) + "/");
  platform::WindowSpec notch;
  notch.label = "notch";
  notch.page = platform::PageLocation::local("index.html");
  ASSERT_TRUE(platform_.windows().create(std::move(notch)).ok());
  ASSERT_EQ(platform_.sim_windows().current_origin("notch"), start_page);
  invoke("main", "boot_connect");
  invoke("notch", "boot_connect");
  auto replies = wait_for_replies(2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].reply, "error:Command boot_connect not allowed by ACL");
  EXPECT_EQ(replies[1].reply, "error:Command boot_connect not allowed by ACL");
}

TEST_F(BootConnectThroughTheGate, AProbeThatDiesRepliesTheRuntimesTextAndDoesNotNavigate) {
  serve_at(1);
  environment_.probe.connect = [](const SocketAddress&, std::chrono::milliseconds) -> Status {
    throw std::runtime_error("socket layer broke");
  };
  invoke("main", "boot_connect");
  auto replies = wait_for_replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply, R"(error:task 1 panicked with message "socket layer broke")");
  EXPECT_TRUE(navigations().empty());
}

TEST_F(BootConnectThroughTheGate, ANavigateRequestThatCannotBePostedFailsTheCommand) {
  ovix::testing::Listener service;
  serve_at(service.port());
  platform_.sim_loop().close();
  invoke("main", "boot_connect");
  auto replies = wait_for_replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply, "error:the event loop has shut down");
}

// Waiting commands hold no main-thread time: while two probes are held, a main-thread command is
// answered, and the two are answered in the order their probes finish.
TEST_F(BootConnectThroughTheGate, WaitingCommandsDoNotBlockTheMainThreadAndFinishInAnyOrder) {
  ovix::testing::Listener service;
  ovix::testing::RefusingPort refusing;
  Latch first_held, second_held, release_first, release_second;
  std::atomic<int> calls{0};
  environment_.probe.resolve = [&](const std::string&, std::uint16_t) -> Result<std::vector<SocketAddress>> {
    // The first probe meets a refusing port, the second the service.
    const int n = ++calls;
    return std::vector<SocketAddress>{*SocketAddress::from_ip("127.0.0.1", n == 1 ? refusing.port() : service.port())};
  };
  environment_.probe.connect = [&](const SocketAddress& address, std::chrono::milliseconds timeout) {
    if (address.port() == refusing.port()) {
      first_held.open();
      release_first.wait();
    } else {
      second_held.open();
      release_second.wait();
    }
    return connect_with_timeout(address, timeout);
  };

  invoke("main", "boot_connect");
  first_held.wait();
  invoke("main", "boot_connect");
  second_held.wait();

  platform_.sim_windows().load_page("main", std::string(config::PRODUCTION_ORIGIN) + "/");
  invoke("main", "get_desktop_prefs");
  auto replies = wait_for_replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply, "json:" + core::desktop_prefs_to_json(core::default_desktop_prefs()));

  release_second.open();
  replies = wait_for_replies(2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].reply, R"(json:{"ok":true,"error":null})");

  release_first.open();
  replies = wait_for_replies(3);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].reply, "json:{\"ok\":false,\"error\":\"Unable to connect to " + service_host +
                                  ". Check your internet connection and try again.\"}");
  EXPECT_EQ(navigations().size(), 1u);
}

}  // namespace
}  // namespace ovix::commands
