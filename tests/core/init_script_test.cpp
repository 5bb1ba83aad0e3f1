/*
 * Tests the script injected into each desktop window by running it outside the app. evaluate
 * writes the script into the sim platform's root folder, runs it with an external JavaScript
 * runner against a fake-document harness under a named scenario, and parses the JSON report the
 * harness prints. The tests check that the published global is frozen and read-only, carries the
 * build values and one install id shared by every window kind, and that the document receives its
 * data attributes, class, inset and a single DOMContentLoaded listener. They also cover a missing
 * element, an already complete document, a taken global and a data folder that cannot be written.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "core/app.h"
#include "core/build_info.h"
#include "core/init_script.h"
#include "base/json.h"
#include "platform/sim/sim_platform.h"

namespace ovix::core {
namespace {
namespace fs = std::filesystem;

// Runs the script in node against the fake document of fake_dom.js and returns what it saw.
json::Json evaluate(const std::string& script, const std::string& scenario, const fs::path& dir) {
  const fs::path file = dir / "init.js";
  // Written in binary mode so the script's bytes, including multi-byte sequences, reach the runner
  // unchanged.
  std::ofstream(file, std::ios::binary) << script;
  // The runner, harness and script paths are each quoted so spaces in them survive the shell. The
  // scenario is passed bare.
  const std::string command =
      std::string("\"") + OVIX_NODE + "\" \"" + OVIX_FAKE_DOM + "\" \"" + file.string() + "\" " + scenario;
  FILE* pipe = ::popen(command.c_str(), "r");
  // EXPECT rather than ASSERT, so a null pipe skips the read loop and reports a status of -1,
  // which also fails the status check.
  EXPECT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  const int status = pipe ? ::pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << out;
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed) << out;
  // An unparsable report yields an empty Json so the caller's own checks run against it.
  return parsed ? *parsed : json::Json();
}

class InitScriptTest : public ::testing::Test {
 protected:
  platform::sim::SimPlatform sim;
  // Version "0.1.0" is what the tests expect in the global's version field.
  App app{sim, nullptr, "0.1.0"};
};

TEST_F(InitScriptTest, PublishesAFrozenGlobalAndMarksTheDocumentForEveryKind) {
  // Main and secondary windows expect a 36px inset; notch and overlay windows expect 0px.
  const std::pair<WindowKind, const char*> kinds[] = {{WindowKind::Main, "36px"},
                                                      {WindowKind::Secondary, "36px"},
                                                      {WindowKind::Notch, "0px"},
                                                      {WindowKind::Overlay, "0px"}};
  std::optional<std::string> install_id;
  for (const auto& [kind, inset] : kinds) {
    auto seen = evaluate(desktop_init_script(app, kind), "loading", sim.root());
    const auto& g = seen["global"];
    EXPECT_FALSE(seen["threw"].get<bool>());
    EXPECT_TRUE(seen["frozen"].get<bool>());
    EXPECT_FALSE(seen["mutated"].get<bool>());
    EXPECT_FALSE(seen["writable"].get<bool>());
    EXPECT_FALSE(seen["configurable"].get<bool>());
    EXPECT_TRUE(seen["enumerable"].get<bool>());
    EXPECT_EQ(g["windowKind"], window_kind_name(kind));
    EXPECT_EQ(g["version"], "0.1.0");
    EXPECT_EQ(g["isDev"], false);
    EXPECT_EQ(g["os"], "windows");
    const std::string origin = g["appOrigin"];
    EXPECT_FALSE(origin.empty());
    EXPECT_NE(origin.back(), '/');
    ASSERT_TRUE(g["installId"].is_string());
    // The first window kind's id is kept and every later kind must match it.
    if (!install_id) install_id = g["installId"].get<std::string>();
    EXPECT_EQ(g["installId"], *install_id);  // one id for every window of the run
    EXPECT_EQ(seen["dataset"]["runtime"], "desktop");
    EXPECT_EQ(seen["dataset"]["desktopOs"], "windows");
    EXPECT_EQ(seen["dataset"]["desktopWindow"], window_kind_name(kind));
    EXPECT_EQ(seen["dataset"]["home"], "app");
    EXPECT_EQ(seen["inset"], inset);
    EXPECT_EQ(seen["classes"], json::Json::array({kDesktopDocumentClass}));
    EXPECT_EQ(seen["listeners"], json::Json::parse(R"([{"type":"DOMContentLoaded","once":true}])"));
  }
}

TEST_F(InitScriptTest, MarksLateWhenTheElementIsMissingAndOnceWhenTheDocumentIsComplete) {
  auto late = evaluate(desktop_init_script(app, WindowKind::Main), "no-element", sim.root());
  EXPECT_TRUE(late["marksAfterRun"].empty());
  EXPECT_EQ(late["lateMarks"], 1);
  EXPECT_EQ(late["dataset"]["desktopWindow"], "main");

  auto complete = evaluate(desktop_init_script(app, WindowKind::Main), "complete", sim.root());
  EXPECT_TRUE(complete["listeners"].empty());
  EXPECT_EQ(complete["dataset"]["runtime"], "desktop");
}

TEST_F(InitScriptTest, NeverThrowsIntoThePageAndSkipsTheMarksWhenTheGlobalIsTaken) {
  auto seen = evaluate(desktop_init_script(app, WindowKind::Secondary), "taken", sim.root());
  EXPECT_FALSE(seen["threw"].get<bool>());
  EXPECT_TRUE(seen["dataset"].empty());
  EXPECT_TRUE(seen["listeners"].empty());
}

TEST_F(InitScriptTest, InstallIdIsNullWhenNoneCanBeKept) {
  // The data folder's place is taken by a file, so no id can be written.
  fs::create_directories(sim.root());
  // A plain file named "data" sits where the folder would be created, so App cannot store an id.
  std::ofstream(sim.root() / "data") << "not a folder";
  App blocked{sim, nullptr, "0.1.0"};
  auto seen = evaluate(desktop_init_script(blocked, WindowKind::Notch), "loading", sim.root());
  EXPECT_TRUE(seen["global"]["installId"].is_null());
}

TEST_F(InitScriptTest, EveryValueReachesThePageAsItIsWhateverItHolds) {
  // Text that would end a string early, add a statement or a line if it were pasted in unquoted.
  const std::string hostile = "x\"; window.taken = 1; \"\\\n\xE2\x80\xA8</script>";
  // Fields in order: appOrigin, arch, installId, isDev, os, version, windowKind. The hostile text
  // goes into installId, os and version.
  const DesktopGlobal global{"https://ovix.app", "x86_64", hostile, false, hostile, hostile, "main"};
  auto seen = evaluate(render_init_script(global, WindowKind::Main), "loading", sim.root());
  EXPECT_FALSE(seen["threw"].get<bool>());
  EXPECT_EQ(seen["global"]["os"], hostile);
  EXPECT_EQ(seen["global"]["version"], hostile);
  EXPECT_EQ(seen["global"]["installId"], hostile);
  EXPECT_EQ(seen["dataset"]["desktopOs"], hostile);
  EXPECT_EQ(seen["dataset"]["desktopWindow"], "main");
}

TEST(DesktopGlobal, KeysComeInByteOrder) {
  // The keys must come out sorted byte-wise, not in field order, and a nullopt installId must
  // serialise as null.
  DesktopGlobal g{"https://ovix.app", "x86_64", std::nullopt, false, "windows", "0.1.0", "main"};
  EXPECT_EQ(desktop_global_to_json(g),
            R"({"appOrigin":"https://ovix.app","arch":"x86_64","installId":null,"isDev":false,"os":"windows",)"
            R"("version":"0.1.0","windowKind":"main"})");
}

}  // namespace
}  // namespace ovix::core
