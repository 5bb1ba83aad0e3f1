// The desktop sign-in as the program runs it on the sim: a service page starts it, and the browser
// comes back through the loopback server, an "ovix://auth/callback" link or a pasted code.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "auth/secrets.h"
#include "core/build_info.h"
#include "loopback_client.h"
#include "replies.h"
#include "support/shell_harness.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace ovix::auth {
namespace {

using namespace std::chrono_literals;
using app::testing::service_origin;
using app::testing::ShellHarness;
using testing::Client;
using testing::refuses_connections;
using Strings = std::vector<std::string>;

constexpr std::string_view kCode = "c0de-fr0m-the-browser";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A server that ends by itself does so on its own thread; this waits (a bounded while) for its
// port to close.
bool eventually_refuses(std::uint16_t port) {
  return testing::eventually([&] { return refuses_connections(port); }, 5s);
}

// What start_desktop_auth answered, and what the browser was asked to open.
struct Started {
  std::string state;
  std::optional<std::uint16_t> port;
  std::string authorize_url;
  url::QueryPairs query;  // of the authorize URL
  std::string challenge() const { return url::first_value(query, "challenge").value_or(""); }
  void read_authorize_url(std::string address) {
    authorize_url = std::move(address);
    if (auto parsed = url::Url::parse(authorize_url); parsed && parsed->query()) {
      query = url::parse_form_urlencoded(*parsed->query());
    }
  }
};

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start());
    h.sim.sim_windows().clear_log();
    h.sim.sim_events().clear();
  }
  void TearDown() override { h.sim.shut_down(); }

  platform::CommandReply invoke(const std::string& command, json::Json payload = json::Json::object()) {
    auto reply = app::testing::invoke_from_service(h, "main", command, std::move(payload));
    if (!reply) return {platform::CommandReply::Kind::ErrorText, "<no reply>", {}};
    return *reply;
  }

  // The page's start; fails the test when the reply is not a DesktopAuthStart.
  Started start() {
    const auto reply = invoke("start_desktop_auth");
    EXPECT_EQ(reply.kind, platform::CommandReply::Kind::JsonBody) << reply.text;
    const auto body = json::Json::parse(reply.text);
    Started started;
    started.state = body.value("state", "");
    if (body["loopbackPort"].is_number()) started.port = body["loopbackPort"].get<std::uint16_t>();
    started.read_authorize_url(body.value("authorizeUrl", ""));
    return started;
  }

  // The reply's text for a failure, or "" for a success.
  std::string paste(std::string_view code) {
    const auto reply = invoke("complete_manual_desktop_auth", {{"code", std::string(code)}});
    last_reply = reply;
    return reply.kind == platform::CommandReply::Kind::ErrorText ? reply.text : "";
  }

  // The browser's deep link; the warning it was rejected with, or "" when it completed.
  std::string follow_link(std::string_view code, std::string_view state) {
    const std::string link = "ovix://auth/callback?" + url::serialize_form_urlencoded({{"code", std::string(code)},
                                                                                       {"state", std::string(state)}});
    const auto logged = h.logs.size();
    h.sim.incoming_urls({link});
    h.sim.sim_loop().pump();
    if (h.logs.size() == logged) return "";
    const std::string prefix = "desktop auth deep link rejected: ";
    const std::string& message = h.logs.back().message;
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
  }

  std::vector<json::Json> callbacks() {
    std::vector<json::Json> out;
    for (const auto& e : h.emitted("desktop:auth-callback")) out.push_back(json::Json::parse(e.payload));
    return out;
  }

  bool attempt_pending() { return h.state().pending_desktop_auth.copy().value_or(std::nullopt).has_value(); }

  ShellHarness h;
  platform::CommandReply last_reply;
};

TEST_F(SignIn, StartStoresTheAttemptOpensTheBrowserAndTheLoopbackCompletesIt) {
  const Started started = start();
  ASSERT_TRUE(started.port);
  EXPECT_EQ(started.state.size(), 32u);
  EXPECT_EQ(started.state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // The browser was asked to open exactly the address of the reply, on the service's sign-in page.
  const auto opened = h.sim.sim_opener().calls();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].target, started.authorize_url);
  EXPECT_TRUE(started.authorize_url.starts_with(service_origin() + "/auth/desktop?challenge="));
  // The same operating system word as the page's description of the desktop.
  const auto info = json::Json::parse(invoke("get_desktop_info").text);
  EXPECT_EQ(started.query, (url::QueryPairs{{"challenge", started.challenge()},
                                            {"state", started.state},
                                            {"port", std::to_string(*started.port)},
                                            {"os", info.value("os", "?")}}));
  EXPECT_EQ(info.value("os", ""), "windows");
  EXPECT_EQ(started.challenge().size(), 43u);

  Client browser(*started.port);
  browser.send("GET /callback?code=" + std::string(kCode) + "&state=" + started.state + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_TRUE(browser.received().starts_with("HTTP/1.1 200 OK\r\n")) << browser.received();
  ASSERT_TRUE(h.sim.sim_loop().pump_until([&] { return !callbacks().empty(); }));

  const auto payload = callbacks();
  ASSERT_EQ(payload.size(), 1u);
  EXPECT_EQ(payload[0]["code"], kCode);
  EXPECT_EQ(payload[0]["state"], started.state);
  // The verifier the page receives is the one the browser's challenge was made from.
  EXPECT_EQ(s256_challenge(payload[0]["codeVerifier"].get<std::string>()), started.challenge());
  EXPECT_EQ(h.emitted("desktop:auth-callback")[0].payload.find("{\"code\":"), 0u);  // keys in their order
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), (Strings{"unminimize", "show", "set_focus"}));
  EXPECT_FALSE(attempt_pending());
  browser.close();
  EXPECT_TRUE(eventually_refuses(*started.port));
  EXPECT_EQ(paste(kCode), "Start sign-in from Ovix Desktop first, then paste the code.");
  EXPECT_TRUE(h.logs.empty());
}

// Without a loopback listener the reply still has the key, as null, and the address no port.
TEST(SignInRecords, AStartWithoutAListenerWritesANullPort) {
  const core::DesktopAuthStart start{"https://app.localhost/auth/desktop?challenge=c&state=s&os=windows", "s",
                                     std::nullopt};
  EXPECT_EQ(core::desktop_auth_start_to_json(start),
            R"({"authorizeUrl":"https://app.localhost/auth/desktop?challenge=c&state=s&os=windows","state":"s",)"
            R"("loopbackPort":null})");
}

TEST_F(SignIn, TheSecretsComeFromTheRandomSourceAndAFailingSourceStartsNothing) {
  std::vector<std::uint8_t> bytes(56, 0xff);
  h.sim.sim_random().set_bytes(bytes);
  const Started started = start();
  EXPECT_EQ(started.state, repeat("_", 32));  // 24 bytes of 0xff
  ASSERT_EQ(paste(kCode), "");
  EXPECT_EQ(json::Json::parse(last_reply.text)["codeVerifier"], repeat("_", 42) + "8");  // 32 bytes of 0xff

  h.sim.sim_random().fail_with("no entropy");
  EXPECT_EQ(invoke("start_desktop_auth").text, "Auth state unavailable.");
  EXPECT_EQ(h.sim.sim_opener().calls().size(), 1u);  // only the first start's
  EXPECT_EQ(paste(kCode), "Start sign-in from Ovix Desktop first, then paste the code.");
}

TEST_F(SignIn, ABrowserThatCannotBeOpenedLeavesTheAttemptAndItsServerRunning) {
  h.sim.sim_opener().fail_with("no handler for https");
  const auto reply = invoke("start_desktop_auth");
  EXPECT_EQ(reply.kind, platform::CommandReply::Kind::ErrorText);
  EXPECT_EQ(reply.text, "Could not open your browser: no handler for https");
  // The user can still open the page another way: the server answers its callback.
  const auto opened = h.sim.sim_opener().calls();
  ASSERT_EQ(opened.size(), 1u);
  const auto query = url::parse_form_urlencoded(*url::Url::parse(opened[0].target)->query());
  const auto port = static_cast<std::uint16_t>(std::stoi(url::first_value(query, "port").value_or("0")));
  Client browser(port);
  browser.send("GET /callback?code=" + std::string(kCode) + "&state=" + url::first_value(query, "state").value_or("") +
               " HTTP/1.1\r\n\r\n");
  browser.receive();
  EXPECT_TRUE(browser.received().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(h.sim.sim_loop().pump_until([&] { return callbacks().size() == 1; }));
}

TEST_F(SignIn, APoisonedAttemptLockStartsNoServerAndOpensNoBrowser) {
  h.state().pending_desktop_auth.poison();
  EXPECT_EQ(invoke("start_desktop_auth").text, "Auth state unavailable.");
  EXPECT_TRUE(h.sim.sim_opener().calls().empty());
  EXPECT_EQ(invoke("cancel_desktop_auth").text, "null");
}

TEST_F(SignIn, CancelAndANewStartStopTheServerBeforeTheyReply) {
  const Started first = start();
  ASSERT_TRUE(first.port);
  const Started second = start();
  ASSERT_TRUE(second.port);
  EXPECT_NE(second.state, first.state);
  if (first.port != second.port) {
    EXPECT_TRUE(refuses_connections(*first.port));
  }
  EXPECT_FALSE(refuses_connections(*second.port));

  EXPECT_EQ(invoke("cancel_desktop_auth").text, "null");
  EXPECT_TRUE(refuses_connections(*second.port));
  EXPECT_EQ(paste(kCode), "Start sign-in from Ovix Desktop first, then paste the code.");
  // Nothing pending: still null.
  const auto again = invoke("cancel_desktop_auth");
  EXPECT_EQ(again.kind, platform::CommandReply::Kind::JsonBody);
  EXPECT_EQ(again.text, "null");
}

// A callback the server is already reading when the user cancels is still read and answered: its
// attempt is gone, so it gets the expired page and completes nothing.
TEST_F(SignIn, CancelWhileACallbackIsHalfReadAnswersItWithTheExpiredPage) {
  const Started started = start();
  ASSERT_TRUE(started.port);
  Client browser(*started.port);
  browser.send("GET /callback?code=" + std::string(kCode) + "&state=" + started.state);  // no line end yet
  ASSERT_TRUE(testing::server_took(*started.port, browser)) << "the server never took the connection";
  ASSERT_EQ(testing::sockets_bound_to(*started.port).size(), 2u);

  EXPECT_EQ(invoke("cancel_desktop_auth").text, "null");
  EXPECT_TRUE(refuses_connections(*started.port));
  browser.send(" HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(browser.receive(), Client::End::Closed);
  EXPECT_EQ(browser.received(), testing::kExpired);
  h.sim.sim_loop().pump();
  EXPECT_TRUE(callbacks().empty());
  EXPECT_FALSE(attempt_pending());
}

TEST_F(SignIn, ShutdownStopsTheServerWhileTheWindowsStillExist) {
  const Started started = start();
  ASSERT_TRUE(started.port);
  h.sim.shut_down();
  EXPECT_TRUE(refuses_connections(*started.port));
}

TEST_F(SignIn, APastedCodeRepliesTheRecordAndSendsNoEvent) {
  const Started started = start();
  EXPECT_EQ(paste("  " + std::string(kCode) + "\n"), "");
  const auto reply = json::Json::parse(last_reply.text);
  EXPECT_EQ(last_reply.text.find("{\"code\":\"" + std::string(kCode) + "\",\"codeVerifier\":\""), 0u);
  EXPECT_EQ(reply["state"], started.state);
  EXPECT_EQ(s256_challenge(reply["codeVerifier"].get<std::string>()), started.challenge());
  h.sim.sim_loop().pump();
  EXPECT_TRUE(h.sim.sim_events().emitted().empty());
  EXPECT_TRUE(h.sim.sim_windows().request_log("main").empty());
  // Its server finds the attempt gone and ends by itself.
  ASSERT_TRUE(started.port);
  EXPECT_TRUE(eventually_refuses(*started.port));
}

TEST_F(SignIn, WithoutAMainWindowTheEventStillReachesTheOtherWindows) {
  const Started started = start();
  // Without minimize-to-tray, closing main destroys it (the notch keeps the program running).
  ASSERT_EQ(app::testing::save_prefs_from_main(h, app::testing::prefs_with_minimize_to_tray(false)),
            core::desktop_prefs_to_json(app::testing::prefs_with_minimize_to_tray(false)));
  h.sim.sim_windows().user_close("main");
  h.sim.sim_loop().pump();
  ASSERT_EQ(h.sim.sim_windows().find("main"), nullptr);
  h.sim.sim_windows().clear_log();
  ASSERT_EQ(follow_link(kCode, started.state), "");
  EXPECT_TRUE(h.sim.sim_windows().requests().empty());
  ASSERT_EQ(callbacks().size(), 1u);
  Strings reached;
  for (const auto& d : h.sim.sim_events().delivered()) {
    if (d.event == "desktop:auth-callback") reached.push_back(d.label);
  }
  EXPECT_EQ(reached, (Strings{"notch", "overlay"}));
}

// ---- one table for both completion roads ----

enum class SetUp { Started, StartedTwice, Nothing, Cancelled, Poisoned };
enum class StateSent { Own, First, OwnWithTrailingSpace };
enum class Kept { Yes, No, Unknown };

struct Road {
  std::string text;  // "" for a completion
  Kept kept;
};

struct Row {
  const char* name;
  SetUp set_up;
  std::string code;
  StateSent state;
  platform::Duration age;
  Road callback;
  Road pasted;
  std::string delivered_code;  // on a completion: the code the page receives
};

const std::string k16 = "abcdefghijklmnop";
const std::string kEuro = "\xe2\x82\xac";  // three bytes, one character
constexpr auto kLifetime = std::chrono::duration_cast<platform::Duration>(std::chrono::seconds(180));
const Road kDone{"", Kept::No};
const Road kBadCode{"Invalid authorization code.", Kept::Yes};
const Road kBadPaste{"Enter the full sign-in code copied from your browser.", Kept::Yes};
const Road kNoAttempt{"No pending desktop sign-in found.", Kept::No};
const Road kNoAttemptPaste{"Start sign-in from Ovix Desktop first, then paste the code.", Kept::No};
const Road kExpired{"Desktop sign-in expired. Please start again.", Kept::No};
const Road kExpiredPaste{"This sign-in attempt expired. Click Sign in with Browser again.", Kept::No};
const Road kMismatch{"State mismatch. Ignoring callback.", Kept::Yes};
const Road kUnavailable{"Auth state unavailable.", Kept::Unknown};
// The code is checked before the lock, whose state a poisoned lock hides.
const Road kBadCodeBeforeLock{kBadCode.text, Kept::Unknown};
const Road kBadPasteBeforeLock{kBadPaste.text, Kept::Unknown};

const std::vector<Row>& completion_rows() {
  static const std::vector<Row> rows = {
      {"code16", SetUp::Started, k16, StateSent::Own, {}, kDone, kDone, k16},
      {"code16Padded", SetUp::Started, " \t\r\n" + k16 + "\n\v ", StateSent::Own, {}, kDone, kDone, k16},
      {"code16UnicodeSpaces",
       SetUp::Started,
       "\xe3\x80\x80" + k16 + "\xc2\xa0\xe2\x80\xa8",
       StateSent::Own,
       {},
       kDone,
       kDone,
       k16},
      {"spaceInsideStays", SetUp::Started, "abcdefgh ijklmnop", StateSent::Own, {}, kDone, kDone, "abcdefgh ijklmnop"},
      {"code15", SetUp::Started, "  " + k16.substr(1) + "  ", StateSent::Own, {}, kBadCode, kBadPaste, ""},
      {"code128", SetUp::Started, repeat("x", 128), StateSent::Own, {}, kDone, kDone, repeat("x", 128)},
      {"code129", SetUp::Started, repeat("x", 129), StateSent::Own, {}, kBadCode, kBadPaste, ""},
      {"sixThreeByteCharacters", SetUp::Started, repeat(kEuro, 6), StateSent::Own, {}, kDone, kDone, repeat(kEuro, 6)},
      {"fiveThreeByteCharacters", SetUp::Started, repeat(kEuro, 5), StateSent::Own, {}, kBadCode, kBadPaste, ""},
      {"fortyThreeThreeByteCharacters", SetUp::Started, repeat(kEuro, 43), StateSent::Own, {}, kBadCode, kBadPaste, ""},
      {"ageExactly180s", SetUp::Started, k16, StateSent::Own, kLifetime, kDone, kDone, k16},
      {"age180sAnd1ns", SetUp::Started, k16, StateSent::Own, kLifetime + std::chrono::nanoseconds(1), kExpired,
       kExpiredPaste, ""},
      {"oldAttemptShortCode", SetUp::Started, "short", StateSent::Own, kLifetime + 1s, kBadCode, kBadPaste, ""},
      {"twoStartsThenTheFirstState", SetUp::StartedTwice, k16, StateSent::First, {}, kMismatch, kDone, k16},
      {"stateWithATrailingSpace", SetUp::Started, k16, StateSent::OwnWithTrailingSpace, {}, kMismatch, kDone, k16},
      {"nothingStarted", SetUp::Nothing, k16, StateSent::Own, {}, kNoAttempt, kNoAttemptPaste, ""},
      {"cancelled", SetUp::Cancelled, k16, StateSent::Own, {}, kNoAttempt, kNoAttemptPaste, ""},
      {"poisonedLock", SetUp::Poisoned, k16, StateSent::Own, {}, kUnavailable, kUnavailable, ""},
      {"poisonedLockShortCode",
       SetUp::Poisoned,
       "short",
       StateSent::Own,
       {},
       kBadCodeBeforeLock,
       kBadPasteBeforeLock,
       ""},
  };
  return rows;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

enum class Way { Callback, Pasted };

class CompletionTable : public SignIn, public ::testing::WithParamInterface<std::tuple<Row, Way>> {};

TEST_P(CompletionTable, GivesItsTextAndKeepsOrTakesTheAttempt) {
  const auto& [row, way] = GetParam();
  std::string first_state, own_state;
  switch (row.set_up) {
    case SetUp::Started: own_state = start().state; break;
    case SetUp::StartedTwice:
      first_state = start().state;
      own_state = start().state;
      break;
    case SetUp::Nothing: own_state = repeat("A", 32); break;
    case SetUp::Cancelled:
      own_state = start().state;
      invoke("cancel_desktop_auth");
      break;
    case SetUp::Poisoned:
      own_state = start().state;
      h.state().pending_desktop_auth.poison();
      break;
  }
  h.sim.sim_clock().advance(row.age);
  h.sim.sim_events().clear();
  h.sim.sim_windows().clear_log();
  const std::string state = row.state == StateSent::First                  ? first_state
                            : row.state == StateSent::OwnWithTrailingSpace ? own_state + " "
                                                                           : own_state;

  const Road& expected = way == Way::Callback ? row.callback : row.pasted;
  const std::string text = way == Way::Callback ? follow_link(row.code, state) : paste(row.code);
  EXPECT_EQ(text, expected.text);
  if (expected.kept != Kept::Unknown) {
    EXPECT_EQ(attempt_pending(), expected.kept == Kept::Yes);
  }

  // A completion hands over the trimmed code with the completed attempt's verifier and state;
  // only the callback road brings main forward and sends the event.
  const auto events = callbacks();
  if (!expected.text.empty()) {
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(h.sim.sim_windows().request_log("main").empty());
    return;
  }
  const json::Json record = way == Way::Callback ? (events.empty() ? json::Json() : events[0])
                                                 : json::Json::parse(last_reply.text);
  EXPECT_EQ(events.size(), way == Way::Callback ? 1u : 0u);
  EXPECT_EQ(record.value("code", "?"), row.delivered_code);
  EXPECT_EQ(record.value("state", "?"), own_state);
  const Strings forward = {"unminimize", "show", "set_focus"};
  EXPECT_EQ(h.sim.sim_windows().request_log("main"), way == Way::Callback ? forward : Strings{});
  // The attempt that is gone is gone for every road.
  EXPECT_EQ(follow_link(row.code, own_state), "No pending desktop sign-in found.");
}

INSTANTIATE_TEST_SUITE_P(BothRoads, CompletionTable,
                         ::testing::Combine(::testing::ValuesIn(completion_rows()),
                                            ::testing::Values(Way::Callback, Way::Pasted)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  (std::get<1>(param_info.param) == Way::Callback ? "_callback" : "_pasted");
                         });

TEST_F(SignIn, AWrongStateLeavesTheAttemptForTheRightOne) {
  const Started started = start();
  EXPECT_EQ(follow_link(kCode, "not-" + started.state), "State mismatch. Ignoring callback.");
  EXPECT_EQ(follow_link(kCode, started.state), "");
  EXPECT_EQ(follow_link(kCode, started.state), "No pending desktop sign-in found.");
  EXPECT_EQ(callbacks().size(), 1u);
}

// The browser's loopback request and its deep link for one attempt arrive together: one of them
// completes it, the other finds nothing, and the page hears of the sign-in once.
TEST_F(SignIn, TheLoopbackAndTheDeepLinkRacingCompleteTheAttemptOnce) {
  int by_loopback = 0;
  for (int round = 0; round < 20; ++round) {
    const Started started = start();
    ASSERT_TRUE(started.port);
    h.sim.sim_events().clear();
    h.logs.clear();
    std::promise<void> sent;
    auto request_sent = sent.get_future();
    auto browser = std::async(std::launch::async, [port = *started.port, state = started.state, &sent] {
      Client client(port);
      if (client.connected())
        client.send("GET /callback?code=" + std::string(kCode) + "&state=" + state + " HTTP/1.1\r\n\r\n");
      sent.set_value();
      if (!client.connected()) return std::string();
      client.receive();
      return client.received();
    });
    // The link arrives a little later each round, so that either road gets there first.
    request_sent.wait();
    std::this_thread::sleep_for(std::chrono::microseconds(100) * round);
    const std::string link_text = follow_link(kCode, started.state);
    const std::string page = browser.get();
    h.sim.sim_loop().pump_until([&] { return !callbacks().empty(); });
    h.sim.sim_loop().pump();

    EXPECT_EQ(callbacks().size(), 1u) << "round " << round;
    EXPECT_FALSE(attempt_pending());
    const bool loopback_won = page.starts_with("HTTP/1.1 200 OK\r\n");
    by_loopback += loopback_won ? 1 : 0;
    // The loser saw no attempt: the link says so, the browser gets the expired page or no answer.
    EXPECT_EQ(link_text, loopback_won ? "No pending desktop sign-in found." : "") << "round " << round;
    if (!loopback_won && !page.empty()) {
      EXPECT_TRUE(page.starts_with("HTTP/1.1 400 Bad Request\r\nContent-Type")) << page;
    }
  }
  RecordProperty("completed_by_loopback", by_loopback);
}

// ---- the start reply before the event ----

// The opener answers only when the test lets it, as one that runs the browser in the foreground
// does; the page's view is kept in order: "reply <state>" or "error <text>" for the start reply,
// "main <request>" for each request to main and "event <state>" for each sign-in event.
class ReplyFirst : public SignIn {
 protected:
  void SetUp() override {
    SignIn::SetUp();
    app::testing::show_page_of(h, "main", service_origin());
    h.sim.sim_windows().clear_log();
    h.sim.sim_opener().hold_answers(true);
  }

  // The page's start_desktop_auth, whose reply comes once its opener is let go; read from what
  // that opener was asked to open.
  Started start_async() {
    h.sim.invoke_async("main", "start_desktop_auth", json::Json::object(), [this](platform::CommandReply reply) {
      catch_up();
      seen.push_back(reply.kind == platform::CommandReply::Kind::ErrorText
                         ? "error " + reply.text
                         : "reply " + json::Json::parse(reply.text).value("state", "?"));
    });
    const auto calls = h.sim.sim_opener().calls();
    Started started;
    if (calls.empty()) return started;
    started.read_authorize_url(calls.back().target);
    started.state = url::first_value(started.query, "state").value_or("");
    if (auto port = url::first_value(started.query, "port"))
      started.port = static_cast<std::uint16_t>(std::stoi(*port));
    return started;
  }

  // Lets the `n`th opener still running answer, and runs the main loop until its reply is in.
  void answer_opener(std::size_t n = 0) {
    const auto before = seen.size();
    ASSERT_TRUE(h.sim.sim_opener().answer_held(n));
    ASSERT_TRUE(h.sim.sim_loop().pump_until([&] { return seen.size() > before; }));
    catch_up();
  }

  // The browser's request to the loopback server: the signed-in page once it was answered.
  bool call_loopback(const Started& started) {
    if (!started.port) return false;
    Client browser(*started.port);
    browser.send("GET /callback?code=" + std::string(kCode) + "&state=" + started.state + " HTTP/1.1\r\n\r\n");
    return browser.receive() == Client::End::Closed && browser.received().starts_with("HTTP/1.1 200 OK\r\n");
  }

  // Adds to `seen` what main was asked and what was emitted since the last look.
  void catch_up() {
    const auto requests = h.sim.sim_windows().request_log("main");
    for (; requests_seen < requests.size(); ++requests_seen) seen.push_back("main " + requests[requests_seen]);
    const auto& emitted = h.sim.sim_events().emitted();
    for (; emissions_seen < emitted.size(); ++emissions_seen) {
      if (emitted[emissions_seen].event != "desktop:auth-callback") continue;
      seen.push_back("event " + json::Json::parse(emitted[emissions_seen].payload).value("state", "?"));
    }
  }

  static Strings announced(const std::string& state) {
    return {"main unminimize", "main show", "main set_focus", "event " + state};
  }

  Strings seen;
  std::size_t requests_seen = 0;
  std::size_t emissions_seen = 0;
};

enum class Back { Loopback, Link, Pasted };
enum class Opened { Yes, No };

class EarlyCompletion : public ReplyFirst, public ::testing::WithParamInterface<std::tuple<Back, Opened>> {};

// The browser comes back while the opener still runs. The completion itself does not wait: the
// attempt is taken and the browser gets its page. Main comes forward and the page hears of the
// sign-in only once it has its start reply, whose state the event carries; a failed opener's
// reply lets them go as well. The pasted code is the page's own reply and sends nothing.
TEST_P(EarlyCompletion, IsAnnouncedAfterTheStartReply) {
  const auto& [back, opened] = GetParam();
  if (opened == Opened::No) h.sim.sim_opener().fail_with("no handler for https");
  const Started started = start_async();
  ASSERT_EQ(started.state.size(), 32u);
  ASSERT_TRUE(started.port);

  switch (back) {
    case Back::Loopback: ASSERT_TRUE(call_loopback(started)); break;
    case Back::Link: ASSERT_EQ(follow_link(kCode, started.state), ""); break;
    case Back::Pasted:
      ASSERT_EQ(paste(kCode), "");
      EXPECT_EQ(json::Json::parse(last_reply.text).value("state", ""), started.state);
      break;
  }
  h.sim.sim_loop().pump();
  catch_up();
  EXPECT_EQ(seen, Strings{});
  EXPECT_FALSE(attempt_pending());

  answer_opener();
  Strings expected = {opened == Opened::Yes ? "reply " + started.state
                                            : "error Could not open your browser: no handler for https"};
  if (back != Back::Pasted) {
    const auto then = announced(started.state);
    expected.insert(expected.end(), then.begin(), then.end());
  }
  EXPECT_EQ(seen, expected);
  // Announced once: a second completion finds nothing, and nothing more comes.
  EXPECT_EQ(follow_link(kCode, started.state), "No pending desktop sign-in found.");
  catch_up();
  EXPECT_EQ(seen, expected);
  if (back != Back::Pasted) {
    ASSERT_EQ(callbacks().size(), 1u);
    EXPECT_EQ(callbacks()[0]["code"], kCode);
    EXPECT_EQ(s256_challenge(callbacks()[0]["codeVerifier"].get<std::string>()), started.challenge());
  }
}

INSTANTIATE_TEST_SUITE_P(EachRoad, EarlyCompletion,
                         ::testing::Combine(::testing::Values(Back::Loopback, Back::Link, Back::Pasted),
                                            ::testing::Values(Opened::Yes, Opened::No)),
                         [](const auto& param_info) {
                           const auto back = std::get<0>(param_info.param);
                           return std::string(back == Back::Loopback ? "loopback"
                                              : back == Back::Link   ? "link"
                                                                     : "pasted") +
                                  (std::get<1>(param_info.param) == Opened::Yes ? "_opened" : "_notOpened");
                         });

// Two starts whose openers both still run, each completed in that time: each event waits for its
// own attempt's reply and no other, whichever opener answers first. Once an attempt's reply is
// out, its completion is announced at once.
TEST_F(ReplyFirst, EachAttemptsEventWaitsForItsOwnReplyOnly) {
  const Started first = start_async();
  ASSERT_EQ(follow_link(kCode, first.state), "");
  const Started second = start_async();
  ASSERT_TRUE(call_loopback(second));
  h.sim.sim_loop().pump();
  catch_up();
  EXPECT_EQ(seen, Strings{});

  answer_opener(1);  // the second start's
  Strings expected = {"reply " + second.state};
  for (const auto& step : announced(second.state)) expected.push_back(step);
  EXPECT_EQ(seen, expected);
  answer_opener(0);
  expected.push_back("reply " + first.state);
  for (const auto& step : announced(first.state)) expected.push_back(step);
  EXPECT_EQ(seen, expected);

  const Started third = start_async();
  answer_opener();
  expected.push_back("reply " + third.state);
  // The link is handled on the main thread as it arrives: nothing is left for the loop to do.
  h.sim.incoming_urls({"ovix://auth/callback?code=" + std::string(kCode) + "&state=" + third.state});
  catch_up();
  for (const auto& step : announced(third.state)) expected.push_back(step);
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace ovix::auth
