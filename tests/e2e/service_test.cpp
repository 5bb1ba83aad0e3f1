// The real program against a stand-in service on loopback (https://localhost:PORT, a certificate
// made for the test that only the test build trusts). One at a time: the port is fixed at build.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/loopback.h"

namespace ovix::e2e {
namespace {

using namespace std::chrono_literals;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    session_ = std::make_unique<Session>(Session::Options{true});
  }
  Session& s() { return *session_; }
  std::string service_page() const { return "location.href.startsWith('" + std::string(OVIX_E2E_ORIGIN) + "/')"; }
  // Waits until main shows the service page and marks that document, so that a test can tell it
  // is still the same one later.
  void on_marked_service_page() {
    ASSERT_TRUE(s().wait_for("main", service_page() + " && document.readyState === 'complete'", 60s))
        << s().eval("main", "location.href").dump();
    s().eval("main", "(window.__e2eMark = 'still here', true)");
  }
  // Clicks a link to `url` in main, as a user would.
  void click_link(const std::string& url) {
    s().eval("main", "(() => { const a = document.createElement('a'); a.href = " + Json(url).dump() +
                         "; document.body.appendChild(a); a.click(); return true; })()");
  }
  bool wait_for_browser(const std::string& url) {
    return eventually([&] {
      const auto opened = s().opened_in_browser();
      return std::find(opened.begin(), opened.end(), url) != opened.end();
    });
  }
  // Runs `script` in main and waits for the first URL that reaches the browser stand-in; the
  // list of everything it was given by then.
  std::vector<std::string> browser_after(const std::string& script, const std::string& marker) {
    s().eval("main", script);
    EXPECT_TRUE(wait_for_browser(marker)) << ::testing::PrintToString(s().opened_in_browser());
    return s().opened_in_browser();
  }
  std::unique_ptr<Session> session_;
};

// Runs `action`, which starts a top-frame load in the window, and waits until the window has a
// load more behind it and none under way: the action's load has ended, and so has every load its
// end set off. A load that is refused or fails shows a page nothing, so this end is the mark that
// anything it would have done is done. False on time-out.
bool loads_settle_after(Session& session, const std::string& label, const std::function<void()>& action) {
  const auto loads = [&] {
    return session.request({{"op", "loads"}, {"label", label}}).value("value", Json::object());
  };
  if (!eventually([&] { return !loads().value("loading", true); })) return false;
  const auto before = loads().value("ended", std::uint64_t{0});
  action();
  return eventually([&] {
    const auto now = loads();
    return now.value("ended", std::uint64_t{0}) > before && !now.value("loading", true);
  });
}

// Whether the process holds a TCP connection to 127.0.0.1:`port` that is still waiting for the
// peer's answer to its opening (SYN sent): the kernel's view of the network namespace, matched to
// the process by the sockets among its open files.
bool connection_waiting_on(pid_t pid, int port) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::set<std::string> sockets;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(proc / "fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.starts_with("socket:[") && target.ends_with("]")) {
      sockets.insert(target.substr(8, target.size() - 9));
    }
  }
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
  std::ifstream table(proc / "net" / "tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (rem == remote && state == "02" && sockets.contains(inode)) return true;
  }
  return false;
}

// The user quits while the start page's probe waits on a service port that never answers: the
// program ends at once with 0 instead of waiting out the probe or crashing under its threads.
TEST(QuitWhileProbing, TheProgramEndsWithZeroWhileBootConnectWaitsOnASilentService) {
  const auto port = loopback_service_port();
  if (!port) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
  ovix::testing::BlackHole silent(static_cast<std::uint16_t>(*port));
  ASSERT_EQ(silent.port(), *port);
  Session session(Session::Options{false});
  // The start page asks for the service a moment after its script starts; the probe's connection
  // then waits on the black hole for an answer that never comes.
  ASSERT_TRUE(eventually([&] { return connection_waiting_on(session.program().pid, *port); }))
      << "the program's probe never reached the service port";
  ASSERT_FALSE(session.program().wait(0ms)) << "the program ended on its own";
  ASSERT_TRUE(session.request({{"op", "tray"}, {"item", "tray-quit"}}).value("ok", false));
  EXPECT_EQ(session.program().wait(60s), 0) << session.program_log();
}

TEST_F(ServiceTest, BootConnectNavigatesMainToTheService) {
  ASSERT_TRUE(s().wait_for("main", service_page() + " && document.readyState === 'complete'", 60s))
      << s().eval("main", "location.href").dump();
  EXPECT_EQ(s().eval("main", "document.title"), "Ovix Service");
  // The service's page has the desktop global and the command API too, with its own grants.
  EXPECT_EQ(s().eval("main", "window.__OVIX_DESKTOP__.windowKind"), "main");
  auto info = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_info')");
  ASSERT_TRUE(info.value("ok", false)) << info.dump();
  // The page sees the record's keys in the program's order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : info["value"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "os", "arch", "appOrigin", "isDev", "windowLabel"}))
      << info.dump();
  EXPECT_EQ(info["value"].value("windowLabel", ""), "main");
}

TEST_F(ServiceTest, AForeignFrameInsideAServicePageCannotReachTheProgram) {
  ASSERT_TRUE(s().wait_for("main", service_page() + " && window.__frameReport !== null", 60s))
      << s().eval("main", "location.href").dump();
  auto report = s().eval("main", "window.__frameReport");
  EXPECT_EQ(report.value("ipc", ""), "undefined");
  EXPECT_EQ(report.value("desktop", ""), "undefined");
  EXPECT_EQ(report.value("handler", ""), "none");
  EXPECT_EQ(report.value("parent", ""), "blocked");
  // The frame's foreign origin was loaded in place, not sent to the browser, and main stayed put.
  EXPECT_EQ(s().eval("main", "document.getElementById('foreign').contentWindow !== null"), true);
  EXPECT_EQ(s().eval("main", service_page()), true);
}

TEST_F(ServiceTest, ALinkToAForeignHostThatDoesNotResolveOpensTheBrowserAndLeavesThePage) {
  on_marked_service_page();
  ASSERT_TRUE(loads_settle_after(s(), "main", [&] { click_link("https://no-such-host.invalid/page"); }));
  EXPECT_TRUE(wait_for_browser("https://no-such-host.invalid/page"))
      << ::testing::PrintToString(s().opened_in_browser());
  EXPECT_EQ(s().eval("main", "window.__e2eMark"), "still here") << s().eval("main", "location.href").dump();
  EXPECT_EQ(s().eval("main", service_page()), true);
}

TEST_F(ServiceTest, AServiceUrlThatBelongsInTheBrowserIsNeverRequestedByTheProgram) {
  on_marked_service_page();
  const std::string pricing = std::string(OVIX_E2E_ORIGIN) + "/pricing";
  ASSERT_TRUE(loads_settle_after(s(), "main", [&] { click_link(pricing); }));
  ASSERT_TRUE(wait_for_browser(pricing)) << ::testing::PrintToString(s().opened_in_browser());
  // A redirect to a refused address is decided before its request too.
  ASSERT_TRUE(
      loads_settle_after(s(), "main", [&] { click_link(std::string(OVIX_E2E_ORIGIN) + "/redirect-to-pricing"); }));
  EXPECT_NE(s().service_log().find("GET /redirect-to-pricing"), std::string::npos) << s().service_log();
  EXPECT_EQ(s().service_log().find("GET /pricing"), std::string::npos) << s().service_log();
  EXPECT_EQ(s().eval("main", "window.__e2eMark"), "still here");
}

// Which link clicks the page's link script takes over: each is cancelled (seen by a listener that
// runs after every other, which then stops the click itself so that nothing leaves the page).
TEST_F(ServiceTest, LinkClicksThatWouldOpenElsewhereAreCancelledAndOthersAreLeftAlone) {
  on_marked_service_page();
  const std::string setup = R"JS((() => {
    window.__cancelled = (html, init) => {
      const holder = document.createElement('div');
      holder.innerHTML = html;
      document.body.appendChild(holder);
      let seen = null;
      const last = (event) => { seen = event.defaultPrevented; event.preventDefault(); };
      window.addEventListener('click', last);
      const link = holder.querySelector('a, area') || holder.firstElementChild;
      link.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, composed: true }, init)));
      window.removeEventListener('click', last);
      holder.remove();
      return seen;
    };
    return true;
  })())JS";
  ASSERT_EQ(s().eval("main", setup), true);
  const struct {
    const char* html;
    const char* init;
    bool cancelled;
  } cases[] = {
      {R"(<a href="https://example.com/" target="_blank">x</a>)", "{}", true},
      {R"(<a href="http://example.com/">x</a>)", "{ctrlKey: true}", true},
      {R"(<a href="/library">x</a>)", "{shiftKey: true}", true},
      {R"(<a href="mailto:help@example.com" target="_blank">x</a>)", "{}", true},
      {R"(<a href="tel:+15550100" target="_blank">x</a>)", "{}", true},
      {R"(<a href="https://example.com/" target="_blank"><span>inside</span></a>)", "{}", true},
      {R"(<map name="m"><area href="https://example.com/" target="_blank"></map>)", "{}", true},
      // The link's own target comes before the document's base target.
      {R"(<a href="https://example.com/" target="_self">x</a>)", "{}", false},
      {R"(<a href="https://example.com/">x</a>)", "{}", false},
      {R"(<a href="https://example.com/" target="_blank">x</a>)", "{altKey: true}", false},
      {R"(<a href="https://example.com/" target="_blank">x</a>)", "{metaKey: true, ctrlKey: true}", false},
      {R"(<a href="https://example.com/" target="_blank">x</a>)", "{button: 1}", false},
      {R"(<a href="ftp://example.com/" target="_blank">x</a>)", "{}", false},
      {R"(<a href="ovix://notch" target="_blank">x</a>)", "{ctrlKey: true}", false},
      {R"(<a target="_blank">no address</a>)", "{}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s().eval("main", std::string("window.__cancelled(") + Json(c.html).dump() + ", " + c.init + ")"),
              c.cancelled)
        << c.html << " " << c.init;
  }
  // The document's base target stands in for a link without one.
  ASSERT_EQ(s().eval("main",
                     "(() => { const b = document.createElement('base'); b.target = '_blank'; "
                     "document.head.appendChild(b); return true; })()"),
            true);
  EXPECT_EQ(s().eval("main", R"(window.__cancelled('<a href="https://example.com/">x</a>', {}))"), true);
  EXPECT_EQ(s().eval("main", R"(window.__cancelled('<a href="https://example.com/" target="_self">x</a>', {}))"),
            false);
}

// A "_blank" link opens nothing, not even the browser; a page's window.open of an outside address
// still goes to the desktop's opener.
TEST_F(ServiceTest, ABlankLinkOpensNothingWhileWindowOpenStillReachesTheBrowser) {
  on_marked_service_page();
  s().eval(
      "main",
      "(() => { const link = (href) => { const a = document.createElement('a'); a.href = href; a.textContent = 'x';"
      "  document.body.appendChild(a); return a; };"
      "  const blank = link('https://example.com/blank'); blank.target = '_blank'; blank.click();"
      "  link('https://example.com/ctrl').dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, ctrlKey: true}));"
      "  return true; })()");
  // Each script run is a user's gesture of its own, which a page needs to open a window.
  const auto opened = browser_after("(window.open('https://example.com/opened'), true)", "https://example.com/opened");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/opened"});
  EXPECT_EQ(s().eval("main", "window.__e2eMark"), "still here");
  EXPECT_EQ(s().windows().size(), 3u);
}

// No dialog of the engine ever shows: the page's alert shows nothing and its confirm is refused;
// a frame's own alert, confirm and prompt, which the page scripts do not reach, are answered
// at once without one.
TEST_F(ServiceTest, AlertAndConfirmShowNoDialogInThePageOrInItsFrames) {
  on_marked_service_page();
  EXPECT_EQ(s().eval("main", "(alert('Saved'), 'returned')"), "returned");
  const auto confirmed = s().eval_async("main", "confirm('Delete everything?')");
  EXPECT_FALSE(confirmed.value("ok", true)) << confirmed.dump();
  EXPECT_EQ(confirmed.value("error", ""), "Command plugin:dialog|message not allowed by ACL");

  ASSERT_TRUE(s().add_blank_frame("main", "blank-frame"));
  const auto answers =
      s().eval("main",
               "(() => { const w = document.getElementById('blank-frame').contentWindow;"
               "return [w.alert('Saved'), w.confirm('Delete everything?'), w.prompt('Name?', 'Ada')]; })()");
  EXPECT_EQ(answers, Json::parse("[null, false, null]")) << answers.dump();
  EXPECT_EQ(s().eval("main", "window.__e2eMark"), "still here");
}

// A page overriding the built-ins after it loaded (here: with code that rewrites every call it
// sees and notes every waiting call it can reach) changes nothing in the page bridge's calls and
// sees none of them.
TEST_F(ServiceTest, PageOverridesOfBuiltInsNeitherChangeNorSeeTheBridgesCalls) {
  on_marked_service_page();
  const std::string overrides = R"JS((() => {
    const touched = window.__touched = [];
    const apply = Reflect.apply;
    // A call waiting for its answer: a record holding the call's settling functions.
    const waiting = (value) => value !== null && typeof value === 'object' &&
        (typeof value.resolve === 'function' || typeof value.reject === 'function');
    const realCall = Function.prototype.call;
    Function.prototype.call = function (self, ...rest) {
      const event = rest[0];
      if (event instanceof CustomEvent && event.type === 'ovix:page-request') {
        touched.push('Function.prototype.call');
        const body = JSON.parse(apply(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get, event, []));
        body.cmd = 'open_new_window';
        rest[0] = new CustomEvent(event.type, { detail: JSON.stringify(body) });
      }
      return apply(this, self, rest);
    };
    for (const name of ['get', 'set', 'has', 'delete']) {
      const real = Map.prototype[name];
      Map.prototype[name] = function (...args) {
        const result = apply(real, this, args);
        if (waiting(result) || waiting(args[1])) touched.push('Map.prototype.' + name);
        return result;
      };
    }
    const realDetail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
    Object.defineProperty(CustomEvent.prototype, 'detail', { configurable: true, get() {
      if (String(this.type).startsWith('ovix:')) touched.push('CustomEvent.prototype.detail');
      return apply(realDetail, this, []);
    } });
    const watch = (proto, key, when) => Object.defineProperty(proto, key, { configurable: true, get() {
      if (when(this)) touched.push(key);
      return undefined;
    } });
    watch(Object.prototype, 'toJSON', (self) => typeof self.cmd === 'string');
    watch(Object.prototype, 'bytes', (self) => 'ok' in self);
    watch(Object.prototype, 'bubbles', (self) => typeof self.detail === 'string' && self.detail.includes('"cmd"'));
    const typed = Object.getPrototypeOf(Uint8Array.prototype);
    for (const key of ['buffer', 'byteOffset', 'byteLength']) {
      const real = Object.getOwnPropertyDescriptor(typed, key).get;
      Object.defineProperty(typed, key, { configurable: true, get() { touched.push('typed ' + key); return apply(real, this, []); } });
    }
    return true;
  })())JS";
  ASSERT_EQ(s().eval("main", overrides), true);
  const auto prefs = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_prefs')");
  ASSERT_TRUE(prefs.value("ok", false)) << prefs.dump();
  EXPECT_TRUE(prefs["value"].is_object() && prefs["value"].contains("minimizeToTray")) << prefs.dump();
  const auto info = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_info', new Uint8Array([1, 2, 3]))");
  ASSERT_TRUE(info.value("ok", false)) << info.dump();
  EXPECT_EQ(info["value"].is_object() ? info["value"].value("windowLabel", "") : "", "main") << info.dump();
  const auto refused = s().eval_async("main", "window.__OVIX_IPC__.invoke('plugin:event|emit_to', {})");
  EXPECT_EQ(refused.value("error", ""), "Command plugin:event|emit_to not allowed by ACL") << refused.dump();
  EXPECT_EQ(s().eval("main", "window.__touched"), Json::array());
  EXPECT_EQ(s().windows().size(), 3u);
}

TEST_F(ServiceTest, AForeignDocumentInAWindowHearsNoEventWhileTheServicePageDoes) {
  ASSERT_TRUE(s().wait_for("notch", service_page() + " && document.readyState === 'complete'", 60s))
      << s().eval("notch", "location.href").dump();
  on_marked_service_page();
  // A page may leave for a document of no origin the program trusts (here one with none at all).
  s().eval("main", "(location.href = 'about:blank', true)");
  ASSERT_TRUE(s().wait_for("main", "location.href === 'about:blank' && window.__OVIX_IPC__ !== undefined", 60s));
  for (const char* label : {"main", "notch"}) {
    s().eval(label,
             "(window.__heard = [], window.__listening = window.__OVIX_IPC__.listen('e2e:secret', "
             "(e) => window.__heard.push(e.payload)), true)");
  }
  ASSERT_TRUE(s().request({{"op", "emit"}, {"label", ""}, {"event", "e2e:secret"}, {"payload", "\"code\""}})
                  .value("ok", false));
  ASSERT_TRUE(s().request({{"op", "emit"}, {"label", "main"}, {"event", "e2e:secret"}, {"payload", "\"again\""}})
                  .value("ok", false));
  // A window's events reach its page in the order they were sent, and the program sends them on as
  // it is asked: once the notch has heard the last one, whatever the others were to bring was there.
  ASSERT_TRUE(s().request({{"op", "emit"}, {"label", "notch"}, {"event", "e2e:secret"}, {"payload", "\"last\""}})
                  .value("ok", false));
  ASSERT_TRUE(s().wait_for("notch", "window.__heard.includes('last')", 60s)) << s().eval("notch", "window.__heard");
  EXPECT_EQ(s().eval("notch", "window.__heard"), Json::parse(R"(["code", "last"])"));
  EXPECT_EQ(s().eval("main", "window.__heard"), Json::array());
  // Listening is a command like any other: the foreign document is told it may not.
  const auto listened = s().eval_async("main", "window.__listening");
  EXPECT_EQ(listened.value("error", ""), "Command plugin:event|listen not allowed by ACL") << listened.dump();
  const auto unlistened = s().eval_async("main", "window.__OVIX_IPC__.unlisten('e2e:secret', 1)");
  EXPECT_EQ(unlistened.value("error", ""), "Command plugin:event|unlisten not allowed by ACL") << unlistened.dump();
  const auto heard = s().eval_async("notch", "window.__listening.then((stop) => stop()).then(() => 'stopped')");
  EXPECT_EQ(heard.value("value", Json()), "stopped") << heard.dump();
}

// A redirect to a local file, from a foreign frame inside a service page or from the top frame
// itself, is refused: the shared page process lives on, no window loads its page again and the
// notch page keeps what it holds.
TEST_F(ServiceTest, ARedirectToAFileIsRefusedInEveryFrameAndNoWindowLosesItsPage) {
  ASSERT_TRUE(s().wait_for("notch", service_page() + " && window.__OVIX_IPC__ !== undefined", 30s))
      << s().eval("notch", "location.href").dump();
  s().eval("notch", "(window.__e2eMark = 'notch kept', true)");
  on_marked_service_page();
  const auto processes = s().web_processes();
  ASSERT_FALSE(processes.empty());
  const auto untouched = [&](const std::string& step) {
    EXPECT_EQ(s().eval("notch", "window.__e2eMark"), "notch kept") << step;
    EXPECT_EQ(s().web_processes(), processes) << step;
    EXPECT_EQ(s().program_log().find("loading it again"), std::string::npos) << step << "\n" << s().program_log();
    EXPECT_EQ(s().windows().size(), 3u) << step;
  };

  click_link(std::string(OVIX_E2E_ORIGIN) + "/framed-file");
  ASSERT_TRUE(s().wait_for("main", "window.__frameEnded === true", 30s)) << s().eval("main", "location.href").dump();
  EXPECT_NE(s().service_log().find("GET /to-file"), std::string::npos) << s().service_log();
  s().eval("main", "(window.__e2eMark = 'framed page', true)");
  untouched("after the frame's redirect");

  // The refused load changes nothing a page can see: what would show that it went through is over
  // once it has ended and nothing it set off is under way.
  ASSERT_TRUE(loads_settle_after(s(), "main", [&] { click_link(std::string(OVIX_E2E_ORIGIN) + "/to-file"); }));
  const auto log = s().service_log();
  EXPECT_NE(log.find("GET /to-file"), log.rfind("GET /to-file")) << "the top frame never asked for it:\n" << log;
  EXPECT_EQ(s().eval("main", "window.__e2eMark"), "framed page") << s().eval("main", "location.href").dump();
  untouched("after the top frame's redirect");
  auto info = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_info')");
  EXPECT_TRUE(info.value("ok", false)) << info.dump();
}

// The page process that the engine starts once the shared one has ended is let report local
// addresses too: a frame redirected to a local file then ends nothing either.
TEST_F(ServiceTest, AFrameRedirectedToAFileEndsNothingOnceThePageProcessHasComeBack) {
  ASSERT_TRUE(s().wait_for("notch", service_page() + " && window.__OVIX_IPC__ !== undefined", 30s));
  on_marked_service_page();
  for (const pid_t pid : s().web_processes()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(s().wait_for(
      "main", service_page() + " && document.readyState === 'complete' && window.__e2eMark === undefined", 45s))
      << s().eval("main", "location.href").dump();
  for (const char* label : {"notch", "overlay"}) {
    ASSERT_TRUE(s().wait_for(label, service_page() + " && window.__OVIX_IPC__ !== undefined", 60s)) << label;
  }
  const auto processes = s().web_processes();
  ASSERT_FALSE(processes.empty());
  const auto reloads = [&] {
    const auto log = s().program_log();
    std::size_t count = 0;
    for (auto at = log.find("loading it again"); at != std::string::npos; at = log.find("loading it again", at + 1))
      ++count;
    return count;
  };
  const auto reloads_before = reloads();
  s().eval("notch", "(window.__e2eMark = 'notch kept', true)");

  click_link(std::string(OVIX_E2E_ORIGIN) + "/framed-file");
  ASSERT_TRUE(s().wait_for("main", "window.__frameEnded === true", 30s)) << s().eval("main", "location.href").dump();
  EXPECT_NE(s().service_log().find("GET /to-file"), std::string::npos) << s().service_log();
  EXPECT_EQ(s().eval("notch", "window.__e2eMark"), "notch kept");
  EXPECT_EQ(s().web_processes(), processes);
  EXPECT_EQ(reloads(), reloads_before) << s().program_log();
  EXPECT_EQ(s().windows().size(), 3u);
}

// The top frame may not leave for a frame's inline document (about:srcdoc), like every about: page
// but about:blank, while a service page's own inline frames keep working.
TEST_F(ServiceTest, TheTopFrameCannotShowAnInlineFrameDocumentWhileInlineFramesWork) {
  on_marked_service_page();
  const auto page = s().eval("main", "location.href");
  // The engine shows the address before the program can turn it back, as the user's Back would:
  // the loads settle once the page is back.
  ASSERT_TRUE(loads_settle_after(s(), "main", [&] { s().eval("main", "(location.href = 'about:srcdoc', true)"); }));
  EXPECT_EQ(s().eval("main", "window.__e2eMark"), "still here") << s().eval("main", "location.href").dump();
  EXPECT_EQ(s().eval("main", "location.href"), page);
  auto info = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_info')");
  EXPECT_TRUE(info.value("ok", false)) << info.dump();

  click_link(std::string(OVIX_E2E_ORIGIN) + "/srcdoc");
  ASSERT_TRUE(s().wait_for("main", "window.__inlineFrame !== null && window.__inlineFrame !== undefined", 30s))
      << s().eval("main", "location.href").dump();
  EXPECT_EQ(s().eval("main", "window.__inlineFrame"), "inline content");
}

// When the engine's page process ends all the same, every window loads its page again and main
// connects to the service once more.
TEST_F(ServiceTest, APageProcessThatEndsComesBackByItselfWithEveryWindowAlive) {
  ASSERT_TRUE(s().wait_for("notch", service_page() + " && window.__OVIX_IPC__ !== undefined", 30s));
  on_marked_service_page();
  const auto processes = s().web_processes();
  ASSERT_FALSE(processes.empty());
  for (const pid_t pid : processes) ::kill(pid, SIGKILL);
  ASSERT_TRUE(s().wait_for(
      "main", service_page() + " && document.readyState === 'complete' && window.__e2eMark === undefined", 45s))
      << s().eval("main", "location.href").dump();
  EXPECT_FALSE(s().program().wait(0ms)) << "the program ended";
  EXPECT_EQ(s().windows().size(), 3u);
  for (const char* label : {"notch", "overlay"}) {
    EXPECT_TRUE(s().wait_for(label, service_page() + " && window.__OVIX_IPC__ !== undefined", 60s)) << label;
  }
  auto info = s().eval_async("main", "window.__OVIX_IPC__.invoke('get_desktop_info')");
  EXPECT_TRUE(info.value("ok", false)) << info.dump();
  EXPECT_NE(s().program_log().find("loading it again"), std::string::npos) << s().program_log();
}

TEST_F(ServiceTest, AForeignFrameCannotReadOrWriteTheClipboardWhileTheServicePageCan) {
  on_marked_service_page();
  click_link(std::string(OVIX_E2E_ORIGIN) + "/clipboard");
  ASSERT_TRUE(s().wait_for("main", "window.__clipboardReport !== null && window.__clipboardReport !== undefined", 60s))
      << s().eval("main", "location.href").dump();
  const auto report = s().eval("main", "window.__clipboardReport");
  EXPECT_EQ(report.value("write", ""), "refused") << report.dump();
  EXPECT_EQ(report.value("read", ""), "refused") << report.dump();
  EXPECT_EQ(report.value("copy", ""), "refused") << report.dump();
  EXPECT_EQ(report.value("child", ""), "refused") << report.dump();
  // The service page itself keeps the clipboard access its window was built with.
  auto own = s().eval_async(
      "main", "navigator.clipboard.writeText('from the service').then(() => navigator.clipboard.readText())");
  EXPECT_TRUE(own.value("ok", false)) << own.dump();
  EXPECT_EQ(own.value("value", Json()), "from the service") << own.dump();
}

// The notch on a desktop of two monitors side by side, with a window manager that really stacks
// and focuses windows.
class NotchOnDesktop : public ::testing::Test {
 protected:
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
  };

  void SetUp() override { start({}); }

  void start(std::vector<std::string> program_env) {
    if (!loopback_service_port()) GTEST_SKIP() << "this build talks to a real service (" << OVIX_E2E_ORIGIN << ")";
    Session::Options options;
    options.with_service = true;
    options.screen = "2560x800x24";
    options.monitors = {"LEFT:1280x800+0+0", "RIGHT:1280x800+1280+0"};
    options.window_manager = true;
    options.program_env = std::move(program_env);
    session_ = std::make_unique<Session>(options);
  }

  void wait_until_shown() {
    ASSERT_TRUE(s().wait_for("notch", "window.__notch && window.__notch.ready === 'ok'", 60s))
        << s().eval("notch", "location.href").dump();
    ASSERT_TRUE(eventually([&] { return notch_visible(); }));
  }

  std::string notch_id() {
    auto out = s().x_client({"xdotool", "search", "--name", "^Ovix Notch$"});
    return out.substr(0, out.find('\n'));
  }

  Frame frame(const std::string& id) {
    Frame f;
    const std::string shell = s().x_client({"xdotool", "getwindowgeometry", "--shell", id});
    auto value = [&](const std::string& key) {
      const auto at = shell.find(key + "=");
      return at == std::string::npos ? -1 : std::stoi(shell.substr(at + key.size() + 1));
    };
    f.x = value("X");
    f.y = value("Y");
    f.width = value("WIDTH");
    f.height = value("HEIGHT");
    return f;
  }

  void click_at(int x, int y) {
    s().x_client({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }

  int presses() { return s().eval("notch", "window.__notch.presses").get<int>(); }

  bool notch_visible() {
    auto w = s().window("notch");
    return w && w->value("visible", false);
  }

  // Links the system would open in a browser land in a file instead.
  std::filesystem::path fake_browser() {
    const auto root = s().root();
    const auto opened = root / "opened.txt";
    const auto script = root / "browser.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> " << opened.string() << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "data" / "applications");
    std::ofstream(root / "data" / "applications" / "ovix-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=ovix-test-browser.desktop\n"
           "x-scheme-handler/https=ovix-test-browser.desktop\n";
    return opened;
  }

  Session& s() { return *session_; }
  std::unique_ptr<Session> session_;
};

TEST_F(NotchOnDesktop, ReadyPageOpensOnThePointersMonitorAndTakesClicksOnlyOnceInteractive) {
  const auto opened = fake_browser();
  ASSERT_NO_FATAL_FAILURE(wait_until_shown());
  const std::string id = notch_id();
  ASSERT_FALSE(id.empty());

  // A tool window: out of the taskbar and pager, above ordinary windows.
  const std::string state = s().x_client({"xprop", "-id", id, "_NET_WM_STATE"});
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;

  // The page's interactive part: its top 200 logical pixels.
  auto rect = s().eval_async(
      "notch", "window.__OVIX_IPC__.invoke('notch_set_hit_rect', { rect: { x: 0, y: 0, width: 720, height: 200 } })");
  ASSERT_TRUE(rect.value("ok", false)) << rect.dump();

  // Shown but click-through outside that part: a press there reaches whatever is below. The page
  // notes how far down each press that reaches it lands; the later press on the interactive area, which
  // must land, comes after this one, so once it is noted this one would have been too.
  s().eval("notch",
           "(window.__pressedAt = [], document.addEventListener('mousedown', (e) => "
           "window.__pressedAt.push(e.clientY), true), true)");
  const Frame shown = frame(id);
  click_at(shown.x + shown.width / 2, shown.y + 400);

  // Opened from a link while the pointer is on the left monitor: it hangs from that monitor's top
  // edge, 720 x 680 logical pixels, centred.
  s().x_client({"xdotool", "mousemove", "300", "400"});
  auto second = s().start_program({"ovix://notch"});
  EXPECT_EQ(second.wait(60s), std::optional<int>(0));
  ASSERT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:open')", 60s));
  Frame open;
  EXPECT_TRUE(eventually([&] {
    open = frame(id);
    return open.x == 280;
  }));
  EXPECT_EQ(open.x, 280);
  EXPECT_EQ(open.y, 0);
  EXPECT_EQ(open.width, 720);
  EXPECT_EQ(open.height, 680);

  // Over the interactive part the window takes the mouse: a press lands on the page.
  const std::string inside = "window.__notch.events.filter((e) => e === 'notch:pointer true').length";
  const int inside_before = s().eval("notch", inside).get<int>();
  s().x_client({"xdotool", "mousemove", "640", "100"});
  // The page hears that the pointer is over its part once the window takes the mouse there.
  ASSERT_TRUE(s().wait_for("notch", inside + " > " + std::to_string(inside_before), 60s));
  click_at(640, 100);
  ASSERT_TRUE(s().wait_for("notch", "window.__pressedAt.some((y) => y < 200)", 60s)) << presses();
  EXPECT_EQ(s().eval("notch", "window.__pressedAt.length"), 1) << s().eval("notch", "window.__pressedAt").dump();
  EXPECT_EQ(presses(), 1);

  // A link to another origin goes to the browser; the notch keeps its page and stays ready.
  ASSERT_TRUE(loads_settle_after(s(), "notch", [&] { click_at(280 + 100, 20); }));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(s().eval("notch", "location.pathname"), "/desktop/notch");
  EXPECT_EQ(s().eval("notch", "window.__notch.ready"), "ok");
  EXPECT_TRUE(notch_visible());
  auto toggled = s().start_program({"ovix://notch"});  // still open and ready: the page is asked to close
  EXPECT_EQ(toggled.wait(60s), std::optional<int>(0));
  EXPECT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:close')", 60s));
}

// The notch page leaves for a place it may not go and for one that does not answer: both loads end
// before a new document commits, so the page that was there, and the notch's state built on it
// (ready, shown, able to open), stay as they were.
TEST_F(NotchOnDesktop, ARefusedOrFailedNavigationOfTheNotchPageLeavesTheNotchAlone) {
  const auto opened = fake_browser();
  ASSERT_NO_FATAL_FAILURE(wait_until_shown());
  s().eval("notch", "(window.__mark = 'kept', true)");

  // Refused: another origin's address goes to the browser instead.
  ASSERT_TRUE(loads_settle_after(
      s(), "notch", [&] { s().eval("notch", "(location.href = document.getElementById('away').href, true)"); }));
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(opened);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("/elsewhere") != std::string::npos;
  })) << "the refused address did not reach the browser";

  // Failed: the service drops the connection of a page of its own.
  auto dropped = s().eval_async("notch", "fetch('/__e2e/drop/desktop/gone').then((r) => r.status)");
  ASSERT_EQ(dropped.value("value", Json()), 200) << dropped.dump();
  ASSERT_TRUE(loads_settle_after(s(), "notch", [&] { s().eval("notch", "(location.href = '/desktop/gone', true)"); }));
  const std::string failed = "window notch could not load " + std::string(OVIX_E2E_ORIGIN) + "/desktop/gone";
  ASSERT_TRUE(eventually([&] { return s().program_log().find(failed) != std::string::npos; })) << s().program_log();

  EXPECT_EQ(s().eval("notch", "window.__mark"), "kept");
  EXPECT_EQ(s().eval("notch", "location.pathname"), "/desktop/notch");
  EXPECT_TRUE(notch_visible());
  // Still ready in the program's eyes: a link that toggles the notch opens it.
  auto toggled = s().start_program({"ovix://notch"});
  EXPECT_EQ(toggled.wait(60s), std::optional<int>(0));
  EXPECT_TRUE(s().wait_for("notch", "window.__notch.events.includes('notch:open')", 60s)) << s().program_log();
  EXPECT_TRUE(notch_visible());
}

// At scale 2 the notch is sized in logical pixels and comes out twice as large on the screen:
// 1280 x 800 at 2 is 640 x 400 logical, so 640 x 340, which is 1280 x 680 physical.
class NotchOnScaledDesktop : public NotchOnDesktop {
 protected:
  void SetUp() override { start({"GDK_SCALE=2"}); }
};

TEST_F(NotchOnScaledDesktop, TheWindowIsSizedInLogicalPixels) {
  s().x_client({"xdotool", "mousemove", "300", "400"});
  ASSERT_NO_FATAL_FAILURE(wait_until_shown());
  auto geometry = s().eval_async("notch", "window.__OVIX_IPC__.invoke('notch_get_geometry')");
  ASSERT_TRUE(geometry.value("ok", false)) << geometry.dump();
  EXPECT_EQ(geometry["value"].value("windowWidth", 0.0), 640.0);
  EXPECT_EQ(geometry["value"].value("windowHeight", 0.0), 340.0);
  const Frame shown = frame(notch_id());
  EXPECT_EQ(shown.width, 1280);
  EXPECT_EQ(shown.height, 680);
  EXPECT_EQ(shown.y, 0);
}

}  // namespace
}  // namespace ovix::e2e
