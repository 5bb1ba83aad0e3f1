// The web engine and our URL parser name the same host. A WebKitGTK page, under an Xvfb that
// this test starts itself, reports what `new URL(x)` gives for the table of international hosts
// and for the service origin spelled in other forms; our parser and navigation rule must give
// the same answer on every row, except the rows listed below where the engine itself departs
// from the expected answer.
//
// Nothing leaves the machine: the page is a data: URL, the web context keeps no data on disk,
// and the home and the XDG data, cache and config homes point at a folder the test removes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/url_rules.h"
#include "international_hosts.h"
#include "url/url.h"
#include "support/page_script.h"
#include "support/private_display.h"

namespace ovix::url {
namespace {

using nlohmann::json;

// Rows of the international host table where the engine's answer differs from the expected
// one: the host, the engine's hostname (nullptr: it throws), and why. The engine this machine
// ships agrees on every row; a later one that departs gets its row here.
struct EngineDeparture {
  const char* host;
  const char* engine_hostname;
  const char* reason;
};
const std::vector<EngineDeparture> kEngineDepartures = {};

using ovix::testing::spin_until;

// One engine for the test process: a private home, an Xvfb, and a view on an empty page.
class Engine {
 public:
  Engine() { error_ = start(); }
  ~Engine() { stop(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Empty when the page is up; what went wrong otherwise.
  const std::string& error() const { return error_; }

  // Runs `body` as an async function in the page; its returned text is JSON.
  std::optional<json> run(const std::string& body) {
    const auto answer = ovix::testing::run_in_page(view_, body, 20000);
    if (!answer.error.empty()) {
      ADD_FAILURE() << "the script failed in the page: " << answer.error;
      return std::nullopt;
    }
    return json::parse(answer.text);
  }

 private:
  std::string start() {
    if (ovix::testing::use_temporary_home("ovix-url-engine").empty())
      return "cannot make a temporary home";
    if (std::string e = ovix::testing::start_private_xvfb("800x600x24"); !e.empty()) return e;
    if (!gtk_init_check(nullptr, nullptr)) return "gtk_init_check failed";

    context_ = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);

    struct Load {
      bool done = false;
      std::string error;
    } load;
    const gulong changed =
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_FINISHED) static_cast<Load*>(data)->done = true;
                         }),
                         &load);
    const gulong failed =
        g_signal_connect(view_, "load-failed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                        gpointer data) -> gboolean {
                           static_cast<Load*>(data)->error = error->message;
                           return FALSE;
                         }),
                         &load);
    webkit_web_view_load_uri(view_,
                             "data:text/html,%3C!doctype%20html%3E%3Ctitle%3Ehosts%3C/title%3E");
    const bool finished = spin_until(load.done, 20000);
    g_signal_handler_disconnect(view_, changed);
    g_signal_handler_disconnect(view_, failed);
    if (!load.error.empty()) return "the page failed to load: " + load.error;
    return finished ? std::string() : "the page did not finish loading in 20 s";
  }

  void stop() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    if (context_ != nullptr) g_object_unref(context_);
  }

  std::string error_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

class HostAgreement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new Engine; }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(engine_->error().empty()) << engine_->error(); }

  // For each URL, what the engine's `new URL(x)` shows of `field`; null where it throws.
  static std::vector<json> engine_answers(const std::vector<std::string>& urls,
                                          const std::string& field) {
    // ASCII-only JSON is a JavaScript literal whatever the page's encoding.
    const std::string body = "const urls = " + json(urls).dump(-1, ' ', true) +
                             ";\nreturn JSON.stringify(urls.map((x) => {\n"
                             "  try { return new URL(x)." +
                             field +
                             "; } catch (e) { return null; }\n"
                             "}));";
    const std::optional<json> answers = engine_->run(body);
    if (!answers || !answers->is_array() || answers->size() != urls.size()) {
      ADD_FAILURE() << "the page gave no answer for each URL";
      return std::vector<json>(urls.size(), json("no answer"));
    }
    return answers->get<std::vector<json>>();
  }

  static Engine* engine_;
};

Engine* HostAgreement::engine_ = nullptr;

// A hostname or origin as the page reports it: the text, or null where the URL does not parse.
json as_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }
json as_json(const char* text) { return text != nullptr ? json(text) : json(nullptr); }

TEST_F(HostAgreement, InternationalHostsGetTheEnginesHostname) {
  std::map<std::string, const EngineDeparture*> departures;
  for (const auto& departure : kEngineDepartures) departures[departure.host] = &departure;

  std::vector<std::string> urls;
  for (const auto& row : testing::kInternationalHosts) {
    urls.push_back(std::string("http://") + row.host + "/");
  }
  const std::vector<json> engine = engine_answers(urls, "hostname");

  for (std::size_t i = 0; i < urls.size(); ++i) {
    const auto& row = testing::kInternationalHosts[i];
    const auto parsed = Url::parse(urls[i]);
    const json ours =
        as_json(parsed ? std::optional<std::string>(parsed->hostname()) : std::nullopt);
    const json expected = as_json(testing::expected_hostname(row));
    EXPECT_EQ(ours, expected) << urls[i];
    const auto departure = departures.find(row.host);
    if (departure == departures.end()) {
      EXPECT_EQ(engine[i], ours) << urls[i] << ": the engine and our parser name different hosts";
      continue;
    }
    // A listed row must still depart, with the answer written down.
    EXPECT_EQ(engine[i], as_json(departure->second->engine_hostname))
        << urls[i] << " (" << departure->second->reason << ")";
    EXPECT_NE(engine[i], expected)
        << urls[i] << ": listed as a departure, but the engine agrees now";
    departures.erase(departure);
  }
  for (const auto& [host, departure] : departures) {
    ADD_FAILURE() << "listed departure not in the host table: " << host;
  }
}

// `host` with each ASCII character replaced by `letter`'s code point, in UTF-8.
std::string spelled(const std::string& host, char32_t (*letter)(char)) {
  std::string out;
  for (char c : host) {
    const char32_t cp = letter(c);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {  // all the spellings below stay in the Basic Multilingual Plane
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

char32_t full_width(char c) {
  if (c == '.') return 0x3002;  // ideographic full stop
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return 0xFF00 + static_cast<char32_t>(c - 0x20);
  return static_cast<char32_t>(c);
}

char32_t circled(char c) {
  return c >= 'a' && c <= 'z' ? 0x24D0 + static_cast<char32_t>(c - 'a') : static_cast<char32_t>(c);
}

char32_t upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char32_t>(c - 'a' + 'A') : static_cast<char32_t>(c);
}

// Code points that map onto the service's host name the service for the engine, and so must
// for the navigation rule; a joiner the engine refuses is refused here too.
TEST_F(HostAgreement, TheServiceSpelledOtherwiseIsTheServiceForBoth) {
  const Url& service = config::production_origin_url();
  ASSERT_TRUE(service.host());
  if (service.host()->kind != HostKind::Domain) GTEST_SKIP() << "the service origin has no domain";
  const std::string host = service.hostname();
  const std::string port = service.port() ? ":" + std::to_string(*service.port()) : "";
  const std::string prefix = service.scheme() + "://";

  struct Spelling {
    std::string host;
    bool is_service;
  };
  const Spelling spellings[] = {
      {host, true},
      {spelled(host, upper), true},
      {spelled(host, full_width), true},
      {spelled(host, circled), true},
      {host.substr(0, 1) + "\u00AD" + host.substr(1), true},   // soft hyphen: ignored
      {host.substr(0, 1) + "\u200D" + host.substr(1), false},  // joiner: refused
  };
  std::vector<std::string> urls;
  for (const auto& s : spellings) urls.push_back(prefix + s.host + port + "/library");
  const std::vector<json> engine = engine_answers(urls, "origin");

  for (std::size_t i = 0; i < urls.size(); ++i) {
    const auto parsed = Url::parse(urls[i]);
    const json ours =
        as_json(parsed ? std::optional<std::string>(parsed->origin().serialize()) : std::nullopt);
    EXPECT_EQ(engine[i], ours) << urls[i];
    const auto decision = config::navigation_decision(urls[i]);
    if (spellings[i].is_service) {
      EXPECT_EQ(ours, json(std::string(config::PRODUCTION_ORIGIN))) << urls[i];
      EXPECT_EQ(config::to_string(decision.kind), "Allow") << urls[i];
    } else {
      EXPECT_EQ(ours, json(nullptr)) << urls[i];
      EXPECT_EQ(config::to_string(decision.kind), "Block") << urls[i];
    }
  }
}

}  // namespace
}  // namespace ovix::url
