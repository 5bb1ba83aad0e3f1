// Conformance with the web platform's URL test suite (urltestdata.json, percent-encoding.json),
// driven through the url-harness executable so that the same cases can be fed from anywhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/form_urlencoded.h"
#include "url/url.h"
#include "usv_json.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Cases of urltestdata.json this program does not pass, each with its reason. The test fails
// when a listed case starts passing, so the list cannot go stale.
const std::map<std::string, std::string> kKnownFailures = {
    // The data keeps these "xn--" labels as written. Host processing refuses them, as the web
    // engine does: an "xn--" label must decode to a valid label, and these do not.
    {"file://xn--/p", "an \"xn--\" label with nothing to decode is no valid label"},
    {"https://xn--/", "an \"xn--\" label with nothing to decode is no valid label"},
    {"http://a.b.c.xn--pokxncvks", "decodes to enclosed symbols, which are mapped, not valid"},
    {"http://a.b.c.XN--pokxncvks", "decodes to enclosed symbols, which are mapped, not valid"},
    {"http://a.b.c.Xn--pokxncvks", "decodes to enclosed symbols, which are mapped, not valid"},
    {"http://10.0.0.xn--pokxncvks", "decodes to enclosed symbols, which are mapped, not valid"},
    {"http://10.0.0.XN--pokxncvks", "decodes to enclosed symbols, which are mapped, not valid"},
    {"http://10.0.0.xN--pokxncvks", "decodes to enclosed symbols, which are mapped, not valid"},
};

const char* const kFields[] = {"href",     "origin", "protocol", "username", "password", "host",
                               "hostname", "port",   "pathname", "search",   "hash"};

fs::path testdata_dir() { return OVIX_URL_TESTDATA_DIR; }

// Reads a test data file as the JavaScript harness would see it (lone surrogates become U+FFFD).
// A missing file is a failure, never a silent pass.
json load_test_data(const std::string& name) {
  const fs::path path = testdata_dir() / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "URL test data not found: " << path << " (kept in tests/url/data/)";
    return json::array();
  }
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(ovix::url::testing::replace_lone_surrogate_escapes(text.str()));
}

std::vector<json> test_cases(const json& data) {
  std::vector<json> cases;
  for (const auto& entry : data) {
    if (entry.is_object()) cases.push_back(entry);  // Strings are comments.
  }
  return cases;
}

// Runs url-harness over the requests and answers one JSON object per request.
std::vector<json> run_harness(const std::vector<json>& requests) {
  char request_path[] = "/tmp/ovix-url-requests-XXXXXX";
  const int fd = mkstemp(request_path);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary file";
    return {};
  }
  close(fd);
  {
    std::ofstream out(request_path, std::ios::binary);
    for (const auto& request : requests) out << request.dump() << '\n';
  }
  const std::string command = std::string("'") + OVIX_URL_HARNESS + "' < '" + request_path + "'";
  std::vector<json> replies;
  if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      replies.push_back(json::parse(line));
      line.clear();
    }
    EXPECT_EQ(pclose(pipe), 0) << "url-harness did not exit cleanly";
  } else {
    ADD_FAILURE() << "cannot run " << OVIX_URL_HARNESS;
  }
  std::remove(request_path);
  EXPECT_EQ(replies.size(), requests.size()) << "url-harness answered a different number of lines";
  replies.resize(requests.size(), json{{"error", "no answer"}});
  return replies;
}

// The differences between an expected case and the harness's reply; empty when it passes.
std::string mismatch(const json& expected, const json& reply) {
  if (reply.contains("error")) return "harness error: " + reply["error"].dump();
  const bool expect_failure = expected.value("failure", false);
  if (expect_failure || reply.contains("failure")) {
    if (expect_failure == reply.contains("failure")) return "";
    return expect_failure ? "parsed as " + reply["href"].dump() + ", expected failure"
                          : "failed to parse";
  }
  std::string diff;
  for (const char* field : kFields) {
    if (expected.contains(field) && expected[field] != reply[field]) {
      diff += std::string(field) + ": expected " + expected[field].dump() + ", got " +
              reply[field].dump() + "; ";
    }
  }
  return diff;
}

json request_for(const json& test) {
  return json{{"input", test["input"]}, {"base", test.value("base", json())}};
}

TEST(UrlConformance, UrlTestData) {
  const std::vector<json> cases = test_cases(load_test_data("urltestdata.json"));
  ASSERT_FALSE(cases.empty()) << "no cases in urltestdata.json";

  std::vector<json> requests;
  for (const auto& test : cases) requests.push_back(request_for(test));
  const std::vector<json> replies = run_harness(requests);

  std::size_t passed = 0;
  std::size_t known = 0;
  std::map<std::string, bool> listed_seen;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string input = cases[i]["input"].get<std::string>();
    const std::string diff = mismatch(cases[i], replies[i]);
    const auto listed = kKnownFailures.find(input);
    if (listed != kKnownFailures.end()) {
      listed_seen[input] = true;
      EXPECT_FALSE(diff.empty()) << "listed as a known failure but passes now: " << input;
      ++known;
      continue;
    }
    if (diff.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "case " << i << ": input " << json(input).dump() << " base "
                    << requests[i]["base"].dump() << ": " << diff;
    }
  }
  for (const auto& [input, reason] : kKnownFailures) {
    EXPECT_TRUE(listed_seen.count(input)) << "known failure not in the test data: " << input;
  }
  std::cout << "urltestdata.json: " << passed << " of " << cases.size() << " cases pass, " << known
            << " listed as known failures\n";
  RecordProperty("passed", static_cast<int>(passed));
  EXPECT_EQ(passed + known, cases.size());
}

// percent-encoding.json gives the percent-encoding of a query in several document encodings.
// This program encodes URLs in UTF-8 only (the legacy encodings apply to documents that are
// not UTF-8), so the "utf-8" outputs are checked, in the query and in the fragment.
TEST(UrlConformance, PercentEncoding) {
  const std::vector<json> cases = test_cases(load_test_data("percent-encoding.json"));
  ASSERT_FALSE(cases.empty()) << "no cases in percent-encoding.json";

  std::vector<json> requests;
  for (const auto& test : cases) {
    const std::string input = test["input"].get<std::string>();
    requests.push_back(json{{"input", "https://doesnotmatter.invalid/?" + input + "#" + input},
                            {"base", nullptr}});
  }
  const std::vector<json> replies = run_harness(requests);

  std::size_t passed = 0;
  std::size_t other_encodings = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    other_encodings += cases[i]["output"].size() - 1;
    const std::string expected = cases[i]["output"]["utf-8"].get<std::string>();
    const json& reply = replies[i];
    ASSERT_FALSE(reply.contains("failure") || reply.contains("error")) << requests[i].dump();
    EXPECT_EQ(reply["search"], "?" + expected) << requests[i].dump();
    EXPECT_EQ(reply["hash"], "#" + expected) << requests[i].dump();
    if (reply["search"] == "?" + expected && reply["hash"] == "#" + expected) ++passed;
  }
  std::cout << "percent-encoding.json: " << passed << " of " << cases.size()
            << " UTF-8 cases pass (" << other_encodings
            << " outputs for legacy encodings not applicable)\n";
}

// The "searchParams" of a case is the query read by the application/x-www-form-urlencoded
// parser and written back by its serializer.
TEST(UrlConformance, SearchParams) {
  const std::vector<json> cases = test_cases(load_test_data("urltestdata.json"));
  ASSERT_FALSE(cases.empty());
  std::size_t checked = 0;
  for (const auto& test : cases) {
    if (!test.contains("searchParams") || test.value("failure", false)) continue;
    const std::string input = test["input"].get<std::string>();
    if (kKnownFailures.count(input)) continue;
    const auto url = test["base"].is_string()
                         ? ovix::url::Url::parse(input, test["base"].get<std::string>())
                         : ovix::url::Url::parse(input);
    ASSERT_TRUE(url) << input;
    const auto pairs = ovix::url::parse_form_urlencoded(url->query().value_or(""));
    EXPECT_EQ(ovix::url::serialize_form_urlencoded(pairs), test["searchParams"].get<std::string>())
        << input;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
