// The start page running for real in WebKitGTK under Xvfb, served by the program's
// asset server with its CSP, with a fake command object. Timing checks are lower bounds and
// orderings measured in the page with performance.now().
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace ovix::startpage {
namespace {

using nlohmann::json;

// Shown when there is no usable reason, for example ?offline=1 alone or an ok:false reply whose
// error is null or empty.
const std::string DEFAULT_SUBTITLE =
    "Check your internet connection and try again. Ovix will reconnect automatically when you are back online.";
// Injected by the recorder as the desktop global; version and os appear in the view's meta and os
// fields, and appOrigin is the URL the open-in-browser button asks for.
const json DESKTOP = {{"appOrigin", "https://app.example.test"},
                      {"arch", "x86_64"},
                      {"installId", nullptr},
                      {"isDev", false},
                      {"os", "windows"},
                      {"version", "0.1.0"},
                      {"windowKind", "main"}};

class StartPage : public ::testing::Test {
 protected:
  // ensure_display's result is cached, so a broken display fails every test with the same text
  // instead of retrying.
  void SetUp() override {
    const std::string error = ensure_display();
    ASSERT_TRUE(error.empty()) << error;
  }

  // Turns on the command object; replies maps a command name to its replies in call order, for
  // example [{"pending":true}] leaves the first boot_connect unsettled. with_desktop=false leaves
  // out the desktop global.
  static PageOptions options(json replies, bool with_desktop = true, std::string path = "/index.html") {
    PageOptions o;
    o.config = {{"ipc", true}, {"replies", std::move(replies)}};
    if (with_desktop) o.config["desktop"] = DESKTOP;
    o.path = std::move(path);
    return o;
  }

  // Every scenario: no CSP violation, no script error, no unhandled rejection, over the page's life.
  static void expect_clean(const json& report) {
    // value() falls back to an empty array, so a report with no such key counts as clean.
    EXPECT_EQ(report.value("violations", json::array()), json::array()) << report.dump(2);
    EXPECT_EQ(report.value("errors", json::array()), json::array()) << report.dump(2);
    EXPECT_EQ(report.value("rejections", json::array()), json::array()) << report.dump(2);
  }

  // Keeps report order, so index 0 is the first call of that command.
  static json calls_named(const json& report, const std::string& name) {
    json out = json::array();
    for (const auto& c : report["calls"]) {
      if (c["cmd"] == name) out.push_back(c);
    }
    return out;
  }

  static void maybe_snapshot(Page& page, const std::string& name) {
    // Snapshots only when OVIX_STARTPAGE_SNAPSHOTS names a directory; the file is
    // <dir>/<name>.png.
    if (const char* dir = std::getenv("OVIX_STARTPAGE_SNAPSHOTS"))
      page.snapshot(std::string(dir) + "/" + name + ".png");
  }
};

TEST_F(StartPage, FirstBootConnectWaits420msAndSuccessKeepsLoading) {
  // One ok reply: the first attempt succeeds and the page is expected to stay loading and not call
  // again.
  Page page(options({{"boot_connect", json::array({{{"resolve", {{"ok", true}, {"error", nullptr}}}}})}}));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    await r.until(() => r.cmds("boot_connect").length === 1);
    const atBoot = r.view();
    await r.sleep(400);   // room for a second call that must not come
    const titlebar = getComputedStyle(document.querySelector(".titlebar"));
    return r.report({
      styleNonce: document.querySelector("style").nonce,
      titlebarHeight: titlebar.height,
      titlebarPosition: titlebar.position,
      charset: document.characterSet,
      title: document.title,
      lang: document.documentElement.lang,
      styleAttributes: document.querySelectorAll("[style]").length,
      dragRegion: document.getElementById("drag-area").hasAttribute("data-ovix-drag-region"),
      markHidden: document.querySelector(".mark").getAttribute("aria-hidden"),
      loaderRole: document.getElementById("loader").getAttribute("role"),
      loaderLive: document.getElementById("loader").getAttribute("aria-live"),
      panelRole: document.getElementById("offline-panel").getAttribute("role"),
      atBoot,
    });
  )JS");
  // run returns an empty object if the scenario failed, so this guards every read of the report
  // below.
  ASSERT_TRUE(report.contains("view")) << report.dump();
  maybe_snapshot(page, "loading");
  expect_clean(report);
  const json boots = calls_named(report, "boot_connect");
  ASSERT_EQ(boots.size(), 1u);
  // t values are performance.now() times in the page, so the difference is the start delay in
  // milliseconds.
  EXPECT_GE(boots[0]["t"].get<double>() - report["t0"].get<double>(), 420.0);
  EXPECT_EQ(boots[0]["args"], nullptr);
  // Exactly one call of any command, even after the extra 400 ms: success starts no second
  // attempt.
  EXPECT_EQ(report["calls"].size(), 1u);
  const json& view = report["atBoot"];
  EXPECT_FALSE(view["loaderHidden"].get<bool>());
  EXPECT_FALSE(view["panelVisible"].get<bool>());
  EXPECT_TRUE(view["retryDisabled"].get<bool>());
  EXPECT_EQ(view["status"], "Starting Ovix\u2026");
  EXPECT_EQ(view["meta"], "Ovix Desktop 0.1.0");
  EXPECT_EQ(view["os"], "windows");
  EXPECT_EQ(report["charset"], "UTF-8");
  EXPECT_EQ(report["title"], "Ovix");
  EXPECT_EQ(report["lang"], "en");
  EXPECT_EQ(report["titlebarHeight"], "36px");  // the nonce'd style sheet applies
  EXPECT_EQ(report["titlebarPosition"], "fixed");
  // No inline style attributes in the markup, since the policy refuses them (see the last test).
  EXPECT_EQ(report["styleAttributes"], 0);
  EXPECT_EQ(report["dragRegion"], true);
  EXPECT_EQ(report["markHidden"], "true");
  EXPECT_EQ(report["loaderRole"], "status");
  EXPECT_EQ(report["loaderLive"], "polite");
  EXPECT_EQ(report["panelRole"], "alert");
  ASSERT_FALSE(served_nonces().empty());
  // The last nonce served in the process belongs to this page's HTML, so its style element must
  // carry it.
  EXPECT_EQ(report["styleNonce"], served_nonces().back());
}

TEST_F(StartPage, StatusCycleCrossFadesThroughTheFourMessagesAndRests) {
  // A reply that never settles keeps the page loading, so the status cycle runs undisturbed.
  Page page(options({{"boot_connect", json::array({{{"pending", true}}})}}));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    const texts = () => r.ops.filter((op) => op.op === "text");
    await r.until(() => texts().length >= 4);
    // The cycle rests on the fourth message: no fifth one a whole step later.
    const fourthAt = texts()[3].t;
    await r.until(() => r.now() - fourthAt > 1800);
    return r.report({ reduce: matchMedia("(prefers-reduced-motion: reduce)").matches });
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  // The fade timings below only hold with motion allowed.
  ASSERT_FALSE(report["reduce"].get<bool>());
  const double t0 = report["t0"].get<double>();
  const std::vector<std::string> messages = {"Starting Ovix\u2026", "Connecting\u2026", "Loading your workspace\u2026",
                                             "Almost ready\u2026"};
  // What the page did to the label, timed synchronously: the first message at once, then for each
  // next message "leaving" added, the text set no earlier than 200 ms later with "leaving" removed
  // and "entering" added and removed again; the k-th message no earlier than 1400*k + 200 ms after
  // the start. (1 ms of slack for the page clock's coarsening.)
  const json& ops = report["ops"];
  // Only the text ops, in page order, each with its time.
  std::vector<std::pair<std::string, double>> texts;
  for (const auto& op : ops) {
    if (op["op"] == "text") texts.emplace_back(op["value"], op["t"].get<double>());
  }
  // Exactly four: after waiting 1.8 s past the fourth message, the cycle must have stopped instead
  // of wrapping.
  ASSERT_EQ(texts.size(), 4u) << ops.dump(1);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(texts[k].first, messages[k]);
  for (std::size_t k = 1; k < 4; ++k) {
    // For example, k=2 means the third message must come no earlier than 1400*2+200-1 = 2999 ms
    // after t0.
    EXPECT_GE(texts[k].second - t0, 1400.0 * static_cast<double>(k) + 200.0 - 1.0) << messages[k];
    double leaving_at = -1;
    bool entering_added = false;
    bool entering_removed = false;
    for (const auto& op : ops) {
      const double t = op["t"].get<double>();
      // Ends as the last "leaving" added at or before this text, which is the fade-out that led to
      // it.
      if (op["op"] == "add" && op["value"] == "leaving" && t <= texts[k].second) leaving_at = t;
      // The window runs from this text to the next one, or to the end of the ops for the last
      // message.
      if (t >= texts[k].second && (k + 1 == texts.size() || t < texts[k + 1].second)) {
        if (op["op"] == "add" && op["value"] == "entering") entering_added = true;
        // A removal counts only after an add in the same window, so a stray remove on its own does
        // not pass.
        if (op["op"] == "remove" && op["value"] == "entering" && entering_added) entering_removed = true;
      }
    }
    ASSERT_GE(leaving_at, 0) << messages[k];
    // At least 200 ms, less 1 ms of slack, between the start of the fade-out and the text change.
    EXPECT_GE(texts[k].second - leaving_at, 200.0 - 1.0) << messages[k];
    EXPECT_TRUE(entering_added && entering_removed) << messages[k];
  }
  EXPECT_EQ(report["view"]["status"], "Almost ready\u2026");
  // No fade class is left on the label once the cycle rests.
  EXPECT_EQ(report["view"]["statusClass"], "status-label");
}

TEST_F(StartPage, ReducedMotionChangesTextsWithoutCrossFadeOrAnimation) {
  // The reduced-motion flag goes to GTK settings in Page's constructor before the view exists.
  PageOptions o = options({{"boot_connect", json::array({{{"pending", true}}})}});
  o.reduced_motion = true;
  Page page(o);
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    const mark = getComputedStyle(document.querySelector(".mark"));
    const loader = getComputedStyle(document.getElementById("loader"));
    const label = getComputedStyle(document.getElementById("status-label"));
    const early = {
      markAnimation: mark.animationName, markOpacity: mark.opacity,
      loaderAnimation: loader.animationName, loaderOpacity: loader.opacity,
      labelTransition: label.transitionDuration,
    };
    await r.until(() => r.ops.filter((op) => op.op === "text").length >= 3);
    return r.report(Object.assign(early, { reduce: matchMedia("(prefers-reduced-motion: reduce)").matches }));
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  // Without reduced motion reported, the checks below would test the animated path, so stop here.
  ASSERT_TRUE(report["reduce"].get<bool>()) << "WebKitGTK did not report reduced motion";
  EXPECT_EQ(report["markAnimation"], "none");
  EXPECT_EQ(report["loaderAnimation"], "none");
  EXPECT_EQ(report["markOpacity"], "1");
  EXPECT_EQ(report["loaderOpacity"], "1");
  EXPECT_EQ(report["labelTransition"], "0s");
  const double t0 = report["t0"].get<double>();
  std::vector<std::pair<std::string, double>> texts;
  for (const auto& op : report["ops"]) {
    // find rather than equality, so a fade class fails the test even as part of a longer class
    // string.
    if (op["op"] == "add") {
      EXPECT_EQ(op["value"].get<std::string>().find("leaving"), std::string::npos) << op.dump();
      EXPECT_EQ(op["value"].get<std::string>().find("entering"), std::string::npos) << op.dump();
    }
    if (op["op"] == "text") texts.emplace_back(op["value"], op["t"].get<double>());
  }
  // The fourth text may follow on a slow machine before the report is taken.
  ASSERT_GE(texts.size(), 3u) << report["ops"].dump(1);
  EXPECT_EQ(texts[0].first, "Starting Ovix\u2026");
  EXPECT_EQ(texts[1].first, "Connecting\u2026");
  // With no 200 ms fade, the k-th text is due at 1400*k ms: 1399 and 2799 with the 1 ms slack.
  EXPECT_GE(texts[1].second - t0, 1400.0 - 1.0);
  EXPECT_EQ(texts[2].first, "Loading your workspace\u2026");
  EXPECT_GE(texts[2].second - t0, 2800.0 - 1.0);
  EXPECT_EQ(report["view"]["statusClass"], "status-label");
}

TEST_F(StartPage, OfflineQueryShowsTheReasonAsTextAndSendsNothing) {
  // The markup in the reason must come back as plain text: no child elements in the subtitle and
  // no image created.
  const std::string reason = "<b>Server</b> down & <img src=x onerror=alert(1)>";
  std::string encoded;
  // Percent-encodes every byte except letters and digits, for example '<' as %3C and a space as
  // %20, so the query carries the reason intact.
  for (const unsigned char c : reason) {
    char buf[4];
    // buf holds '%', two hex digits and the terminator.
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
  }
  Page page(
      options({{"boot_connect", json::array({{{"pending", true}}})}}, true, "/index.html?offline=1&reason=" + encoded));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    const panel = () => document.getElementById("offline-panel").classList.contains("visible");
    await r.until(() => panel() && r.t0 !== null && r.now() - r.t0 > 900);
    const before = r.report();
    const count = r.calls.length;
    window.dispatchEvent(new Event("online"));   // offline panel visible: connect again at once
    const syncCalls = r.calls.length - count;
    return r.report({ before: JSON.parse(before), syncCalls, images: document.images.length });
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  maybe_snapshot(page, "offline-query");
  expect_clean(report);
  const json& before = report["before"];
  // Offline from the query: no attempt at all in the 900 ms waited, well past the 420 ms start
  // delay.
  EXPECT_EQ(before["calls"].size(), 0u);
  EXPECT_TRUE(before["view"]["panelVisible"].get<bool>());
  EXPECT_TRUE(before["view"]["loaderHidden"].get<bool>());
  EXPECT_FALSE(before["view"]["retryDisabled"].get<bool>());
  EXPECT_EQ(before["view"]["title"], "Unable to reach Ovix");
  EXPECT_EQ(before["view"]["subtitle"], reason);
  EXPECT_EQ(before["view"]["subtitleChildren"], 0);
  EXPECT_EQ(report["images"], 0);
  // "online" while offline: a new attempt at once, without the start delay.
  EXPECT_EQ(report["syncCalls"], 1);
  // The single call is the one the "online" event made.
  EXPECT_EQ(calls_named(report, "boot_connect").size(), 1u);
  EXPECT_FALSE(report["view"]["loaderHidden"].get<bool>());
  EXPECT_FALSE(report["view"]["panelVisible"].get<bool>());
}

TEST_F(StartPage, OfflineAloneShowsTheDefaultSubtitle) {
  // No replies configured, so any call would show up in calls; none is expected.
  Page page(options(json::object(), true, "/index.html?offline=1"));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    const panel = () => document.getElementById("offline-panel").classList.contains("visible");
    await r.until(() => panel() && r.t0 !== null && r.now() - r.t0 > 700);
    return r.report();
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  EXPECT_EQ(report["calls"].size(), 0u);
  EXPECT_TRUE(report["view"]["panelVisible"].get<bool>());
  EXPECT_EQ(report["view"]["subtitle"], DEFAULT_SUBTITLE);
}

TEST_F(StartPage, OtherOfflineValuesStartANormalFirstAttempt) {
  // Only offline=1 counts as offline; each of these queries must behave like a plain start with
  // its start delay.
  for (const std::string query : {"?offline=true", "?offline=0", "?reason=only"}) {
    Page page(options({{"boot_connect", json::array({{{"pending", true}}})}}, true, "/index.html" + query));
    ASSERT_EQ(page.load_error(), "");
    const json report = page.run(R"JS(
      const r = window.__REC__;
      await r.until(() => r.cmds("boot_connect").length === 1);
      return r.report();
    )JS");
    ASSERT_TRUE(report.contains("view")) << report.dump();
    expect_clean(report);
    EXPECT_FALSE(report["view"]["panelVisible"].get<bool>()) << query;
    const json boots = calls_named(report, "boot_connect");
    ASSERT_EQ(boots.size(), 1u) << query;
    EXPECT_GE(boots[0]["t"].get<double>() - report["t0"].get<double>(), 420.0) << query;
  }
}

TEST_F(StartPage, RepliesAndRejectionsMapToTheOfflineSubtitle) {
  // Eleven replies for eleven attempts: the first ten fail in different shapes and the last one
  // succeeds.
  const json replies = json::array({
      {{"resolve", {{"ok", false}, {"error", "DNS lookup failed for ovix.app"}}}},
      {{"resolve", {{"ok", false}, {"error", nullptr}}}},
      {{"resolve", {{"ok", false}, {"error", ""}}}},
      {{"rejectError", "Command boot_connect not allowed by ACL"}},
      {{"rejectError", ""}},
      {{"reject", "   "}},
      {{"reject", "  spaced text  "}},
      {{"reject", 42}},
      {{"reject", nullptr}},
      {{"resolve", nullptr}},
      {{"resolve", {{"ok", true}, {"error", nullptr}}}},
  });
  Page page(options({{"boot_connect", replies}}));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    const panel = () => document.getElementById("offline-panel").classList.contains("visible");
    const seen = [];
    for (let i = 1; i <= 10; i++) {
      await r.until(() => r.cmds("boot_connect").length === i && panel());
      seen.push({ subtitle: document.getElementById("offline-subtitle").textContent,
                  retryDisabled: document.getElementById("retry").disabled });
      const before = r.cmds("boot_connect").length;
      document.getElementById("retry").click();       // "Try again": at once, no start delay
      const after = r.cmds("boot_connect").length;
      seen[seen.length - 1].retrySync = after - before;
      seen[seen.length - 1].afterRetry = r.view();
    }
    await r.until(() => r.cmds("boot_connect").length === 11);
    await r.sleep(300);
    return r.report({ seen });
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  // An ok:false error string is shown as is; a null or empty error, an empty rejectError message
  // and a null resolve give the default. A plain rejection shows its text only when it is a
  // non-blank string, so "   ", 42 and null give the generic line while "  spaced text  " keeps
  // its spaces.
  const std::vector<std::string> expected = {
      "DNS lookup failed for ovix.app",
      DEFAULT_SUBTITLE,
      DEFAULT_SUBTITLE,
      "Command boot_connect not allowed by ACL",
      DEFAULT_SUBTITLE,
      "Unable to reach Ovix.",
      "  spaced text  ",
      "Unable to reach Ovix.",
      "Unable to reach Ovix.",
      DEFAULT_SUBTITLE,
  };
  // Ten rounds, one per failing reply; the eleventh, successful attempt adds no entry.
  ASSERT_EQ(report["seen"].size(), expected.size()) << report.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& s = report["seen"][i];
    EXPECT_EQ(s["subtitle"], expected[i]) << "reply " << i;
    EXPECT_FALSE(s["retryDisabled"].get<bool>()) << "reply " << i;
    // Clicking retry calls boot_connect synchronously and exactly once, with no start delay, and
    // the view returns to the first loading message.
    EXPECT_EQ(s["retrySync"], 1) << "reply " << i;
    EXPECT_FALSE(s["afterRetry"]["panelVisible"].get<bool>()) << "reply " << i;
    EXPECT_FALSE(s["afterRetry"]["loaderHidden"].get<bool>()) << "reply " << i;
    EXPECT_TRUE(s["afterRetry"]["retryDisabled"].get<bool>()) << "reply " << i;
    EXPECT_EQ(s["afterRetry"]["status"], "Starting Ovix\u2026") << "reply " << i;
  }
  const json boots = calls_named(report, "boot_connect");
  ASSERT_EQ(boots.size(), 11u);
  // Only the first attempt waits for the start delay; the other ten came from retry clicks.
  EXPECT_GE(boots[0]["t"].get<double>() - report["t0"].get<double>(), 420.0);
  // The last reply was ok: the page stays loading until the program navigates it away.
  EXPECT_FALSE(report["view"]["panelVisible"].get<bool>());
  EXPECT_FALSE(report["view"]["loaderHidden"].get<bool>());
}

TEST_F(StartPage, RetryNeverShowsAStaleMessageAndOnlineOnlyRetriesWhenOffline) {
  // Three unsettled replies, settled by hand through r.pending in the scenario.
  Page page(options({{"boot_connect", json::array({{{"pending", true}}, {{"pending", true}}, {{"pending", true}}})}}));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    const label = document.getElementById("status-label");
    await r.until(() => r.pending.length === 1);
    // "online" while the loader shows starts no second attempt.
    window.dispatchEvent(new Event("online"));
    const afterOnlineWhileLoading = r.cmds("boot_connect").length;
    // Fail the attempt in the middle of a cross-fade, then retry at once.
    await r.until(() => label.classList.contains("leaving"));
    const failedAt = r.now();
    r.pending[0].resolve({ ok: false, error: "first failure" });
    await r.until(() => document.getElementById("offline-panel").classList.contains("visible"));
    const offlineView = r.view();
    document.getElementById("retry").click();
    const retryView = r.view();
    await r.sleep(450);   // past the 200 ms at which a stale cross-fade would land
    const settled = r.view();
    const statusSinceRetry = r.status.filter((s) => s.t > failedAt).map((s) => s.text);
    // Fail again; "online" while offline retries at once.
    r.pending[1].resolve({ ok: false, error: "second failure" });
    await r.until(() => document.getElementById("offline-panel").classList.contains("visible"));
    const count = r.cmds("boot_connect").length;
    window.dispatchEvent(new Event("online"));
    const onlineSync = r.cmds("boot_connect").length - count;
    return r.report({ afterOnlineWhileLoading, offlineView, retryView, settled, statusSinceRetry, onlineSync });
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  // "online" while the loader shows leaves the count at one.
  EXPECT_EQ(report["afterOnlineWhileLoading"], 1);
  EXPECT_EQ(report["offlineView"]["subtitle"], "first failure");
  EXPECT_EQ(report["retryView"]["status"], "Starting Ovix\u2026");
  EXPECT_EQ(report["retryView"]["statusClass"], "status-label");
  // 450 ms after the retry the label still shows the first message with no fade class, so a
  // cross-fade begun before the failure did not land later.
  EXPECT_EQ(report["settled"]["status"], "Starting Ovix\u2026");
  EXPECT_EQ(report["settled"]["statusClass"], "status-label");
  // Every status text recorded after the failure is the first message.
  for (const auto& text : report["statusSinceRetry"]) EXPECT_EQ(text, "Starting Ovix\u2026");
  EXPECT_EQ(report["onlineSync"], 1);
  // The first attempt, the retry click and the "online" while offline.
  EXPECT_EQ(calls_named(report, "boot_connect").size(), 3u);
}

TEST_F(StartPage, OpenInBrowserUsesTheGlobalsOriginOrTheServiceOrigin) {
  {
    // The first reply never settles and the second rejects; both clicks must still leave no
    // unhandled rejection.
    Page page(options({{"open_external_url", json::array({{{"pending", true}}, {{"rejectError", "Invalid URL."}}})}},
                      true, "/index.html?offline=1"));
    ASSERT_EQ(page.load_error(), "");
    const json report = page.run(R"JS(
      const r = window.__REC__;
      document.getElementById("open-web").click();   // reply never comes: not awaited
      document.getElementById("open-web").click();   // rejected: ignored
      await r.until(() => r.cmds("open_external_url").length === 2);
      await r.sleep(200);   // the refusal settles unhandled, if it is not handled
      return r.report();
    )JS");
    ASSERT_TRUE(report.contains("view")) << report.dump();
    expect_clean(report);
    const json opens = calls_named(report, "open_external_url");
    ASSERT_EQ(opens.size(), 2u);
    // The URL is the desktop global's appOrigin.
    EXPECT_EQ(opens[0]["args"], (json{{"url", "https://app.example.test"}}));
    EXPECT_TRUE(report["view"]["panelVisible"].get<bool>());
  }
  {
    // No replies and no desktop global, so the fallback origin must be used.
    Page page(options(json::object(), false, "/index.html?offline=1"));
    ASSERT_EQ(page.load_error(), "");
    const json report = page.run(R"JS(
      const r = window.__REC__;
      document.getElementById("open-web").click();
      await r.until(() => r.cmds("open_external_url").length === 1);
      return r.report({ hasOsAttribute: document.documentElement.hasAttribute("data-desktop-os") });
    )JS");
    ASSERT_TRUE(report.contains("view")) << report.dump();
    expect_clean(report);
    const json opens = calls_named(report, "open_external_url");
    ASSERT_EQ(opens.size(), 1u);
    // Without appOrigin the URL is the build's OVIX_PRODUCTION_ORIGIN.
    EXPECT_EQ(opens[0]["args"], (json{{"url", OVIX_PRODUCTION_ORIGIN}}));
    // Without the global: no version line, no data-desktop-os.
    EXPECT_EQ(report["view"]["meta"], "");
    EXPECT_EQ(report["hasOsAttribute"], false);
  }
}

TEST_F(StartPage, WindowButtonsInvokeTheWindowCommandsForMain) {
  PageOptions o = options({{"boot_connect", json::array({{{"pending", true}}})}});
  // Any command without its own replies is rejected, so every window command fails.
  o.config["defaultReply"] = {{"rejectError", "Command not allowed by ACL"}};
  Page page(o);
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    await r.until(() => r.pending.length === 1);
    document.getElementById("win-min").click();
    document.getElementById("win-max").click();
    document.getElementById("win-close").click();
    document.getElementById("drag-area").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    await r.until(() => r.calls.length >= 5);
    await r.sleep(200);   // the refusals settle unhandled, if they are not handled
    return r.report();
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  // Click order: minimize, maximize toggle, close, then the title-bar double-click, which toggles
  // maximize again.
  std::vector<std::pair<std::string, json>> window_calls;
  for (const auto& c : report["calls"]) {
    if (c["cmd"] != "boot_connect") window_calls.emplace_back(c["cmd"], c["args"]);
  }
  // Every window command targets the window labelled "main".
  const json main_label = {{"label", "main"}};
  // Five calls were awaited: one boot_connect and these four.
  ASSERT_EQ(window_calls.size(), 4u) << report["calls"].dump();
  EXPECT_EQ(window_calls[0], std::make_pair(std::string("plugin:window|minimize"), main_label));
  EXPECT_EQ(window_calls[1], std::make_pair(std::string("plugin:window|toggle_maximize"), main_label));
  EXPECT_EQ(window_calls[2], std::make_pair(std::string("plugin:window|close"), main_label));
  EXPECT_EQ(window_calls[3], std::make_pair(std::string("plugin:window|toggle_maximize"), main_label));
  // Failed window calls change nothing on the page.
  EXPECT_FALSE(report["view"]["panelVisible"].get<bool>());
}

TEST_F(StartPage, WithoutTheCommandObjectTheRuntimeIsUnavailable) {
  PageOptions o;
  // ipc false: no command object at all, so the page must report the runtime as unavailable.
  o.config = {{"ipc", false}, {"desktop", DESKTOP}};
  Page page(o);
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    await r.until(() => document.getElementById("offline-panel").classList.contains("visible"));
    for (const id of ["win-min", "win-max", "win-close", "open-web", "retry"]) document.getElementById(id).click();
    await r.sleep(100);
    return r.report();
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  expect_clean(report);
  // Clicking every button afterwards throws nothing (expect_clean holds) and leaves the panel and
  // the enabled retry button in place.
  EXPECT_EQ(report["view"]["subtitle"], "Desktop runtime is unavailable.");
  EXPECT_TRUE(report["view"]["panelVisible"].get<bool>());
  EXPECT_FALSE(report["view"]["retryDisabled"].get<bool>());
}

TEST_F(StartPage, DarkAndLightColourSchemes) {
  // The GTK dark preference is process-wide and set by each Page's constructor, so each round
  // builds a fresh Page.
  for (const bool dark : {false, true}) {
    PageOptions o = options({{"boot_connect", json::array({{{"pending", true}}})}}, true, "/index.html?offline=1");
    o.dark = dark;
    Page page(o);
    ASSERT_EQ(page.load_error(), "");
    const json report = page.run(R"JS(
      const r = window.__REC__;
      await r.sleep(400);
      return r.report({
        dark: matchMedia("(prefers-color-scheme: dark)").matches,
        background: getComputedStyle(document.body).backgroundColor,
        foreground: getComputedStyle(document.body).color,
        primary: getComputedStyle(document.getElementById("retry")).backgroundColor,
      });
    )JS");
    ASSERT_TRUE(report.contains("view")) << report.dump();
    maybe_snapshot(page, dark ? "offline-dark" : "offline-light");
    expect_clean(report);
    // If WebKitGTK ignores the preference, the colour checks below say nothing, so stop here.
    ASSERT_EQ(report["dark"], dark) << "WebKitGTK did not follow the GTK dark preference";
    EXPECT_EQ(report["background"], dark ? "rgb(17, 16, 16)" : "rgb(255, 255, 255)");
    EXPECT_EQ(report["foreground"], dark ? "rgb(241, 240, 239)" : "rgb(24, 23, 22)");
    EXPECT_EQ(report["primary"], dark ? "rgb(232, 81, 37)" : "rgb(242, 71, 12)");
  }
}

// The zero-violation checks above mean something only if the policy is enforced and the recorder
// sees violations: an inline style attribute and an inline script must both be refused.
TEST_F(StartPage, ThePolicyIsEnforcedAndViolationsAreSeen) {
  // With one unsettled reply the page stays loading while the probes below are added.
  Page page(options({{"boot_connect", json::array({{{"pending", true}}})}}));
  ASSERT_EQ(page.load_error(), "");
  const json report = page.run(R"JS(
    const r = window.__REC__;
    await r.until(() => r.pending.length === 1);
    const probe = document.createElement("div");
    probe.innerHTML = '<span id="probe" style="color: rgb(1, 2, 3)">x</span>';
    document.body.appendChild(probe);
    const s = document.createElement("script");
    s.textContent = "window.__inline_ran = true;";
    document.body.appendChild(s);
    await r.until(() => r.violations.length >= 2);
    return r.report({
      inlineRan: window.__inline_ran === true,
      probeColor: getComputedStyle(document.getElementById("probe")).color,
    });
  )JS");
  ASSERT_TRUE(report.contains("view")) << report.dump();
  // The inline script never ran, and the inline colour did not apply.
  EXPECT_FALSE(report["inlineRan"].get<bool>());
  EXPECT_NE(report["probeColor"], "rgb(1, 2, 3)");
  // Reports may name the general directive or its -elem/-attr form, so either form is accepted.
  std::set<std::string> directives;
  for (const auto& v : report["violations"]) directives.insert(v["directive"].get<std::string>());
  EXPECT_GE(report["violations"].size(), 2u) << report["violations"].dump(1);
  EXPECT_TRUE(directives.contains("script-src") || directives.contains("script-src-elem"))
      << report["violations"].dump(1);
  EXPECT_TRUE(directives.contains("style-src") || directives.contains("style-src-attr"))
      << report["violations"].dump(1);
}

}  // namespace
}  // namespace ovix::startpage
