/*
 * Tests for JSON stores opened by name through a simulated platform's stores(), checking the files
 * they leave under the platform's data folder. Each test gets a fresh SimPlatform from the
 * fixture, opens a store, changes or reads keys, then saves directly or through save_all_at_exit.
 * The tests pin down the on-disk format, that a name maps to one shared store, the change event,
 * and how unreadable files, leftover temporaries and folder failures are handled.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files.h"
#include "platform/sim/sim_platform.h"
#include "platform/store.h"

namespace ovix::platform {
namespace {
namespace fs = std::filesystem;

using ovix::testing::read_all;

// Creates the parent folders first so a test can place a file where the store has not yet made any
// folder; binary mode writes the text byte for byte.
void write_all(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Only file names, sorted, so a test can check by position: "desktop-prefs.json" sorts before
// "desktop-prefs.json.unreadable-…" because it is a prefix of it.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Members initialise in declaration order, so sim must come before dir and dir before file, since
// each is built from the one above.
class StoreTest : public ::testing::Test {
 protected:
  sim::SimPlatform sim;
  fs::path dir = sim.root() / "data";
  fs::path file = dir / "desktop-prefs.json";
};

TEST_F(StoreTest, MissingFileOpensEmptyAndIsWrittenAtExitAsAnEmptyObject) {
  auto store = sim.stores().open("desktop-prefs.json");
  ASSERT_TRUE(store);
  EXPECT_FALSE((*store)->get("prefs"));
  // Opening alone writes nothing; the file first appears at the exit save.
  EXPECT_FALSE(fs::exists(file));
  sim.stores().save_all_at_exit();
  EXPECT_EQ(read_all(file), "{}");
}

TEST_F(StoreTest, SaveWritesTwoSpaceIndentedSortedJsonAndKeepsOtherKeys) {
  write_all(file, R"({"zeta": 1, "prefs": {"b": true, "a": "x"}})");
  auto store = *sim.stores().open("desktop-prefs.json");
  store->set("prefs", json::Json{{"minimizeToTray", false}});
  ASSERT_TRUE(store->save());
  // Keys come out sorted, so "prefs" precedes "zeta", and "zeta" survives though it was never set.
  EXPECT_EQ(read_all(file), "{\n  \"prefs\": {\n    \"minimizeToTray\": false\n  },\n  \"zeta\": 1\n}");
}

TEST_F(StoreTest, SecondOpenOfTheSameNameGivesTheSameStore) {
  auto a = *sim.stores().open("desktop-prefs.json");
  // The "./" prefix still resolves to the store already open.
  auto b = *sim.stores().open("./desktop-prefs.json");
  EXPECT_EQ(a.get(), b.get());
}

TEST_F(StoreTest, SettingAKeyAnnouncesTheChangeToThePages) {
  auto store = *sim.stores().open("desktop-prefs.json");
  store->set("prefs", json::Json::object());
  ASSERT_EQ(sim.sim_events().emitted().size(), 1u);
  EXPECT_EQ(sim.sim_events().emitted()[0].event, "store://change");
}

TEST_F(StoreTest, UnreadableFileIsNeitherLostNorWrittenOverWhenNothingChanged) {
  const std::string corrupt = "{\"prefs\": {\"minimizeToTray\": fal";  // a half-written file
  write_all(file, corrupt);
  auto store = *sim.stores().open("desktop-prefs.json");
  EXPECT_TRUE(store->opened_unreadable());
  EXPECT_FALSE(store->get("prefs"));
  // Nothing was set, so the exit save leaves the half-written file as it was, and no copy is set
  // aside.
  sim.stores().save_all_at_exit();
  EXPECT_EQ(read_all(file), corrupt);
  EXPECT_EQ(files_in(dir).size(), 1u);
}

TEST_F(StoreTest, WritingOverAnUnreadableFileKeepsTheBadFileAside) {
  const std::string corrupt = "not json at all";
  write_all(file, corrupt);
  auto store = *sim.stores().open("desktop-prefs.json");
  store->set("prefs", json::Json{{"notchEnabled", false}});
  ASSERT_TRUE(store->save());
  // Only the first save over an unreadable file moves it aside; later saves replace the good file.
  ASSERT_TRUE(store->save());  // a second save does not move the good file aside
  auto names = files_in(dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "desktop-prefs.json");
  // An rfind at position 0 returning 0 is a prefix test.
  EXPECT_EQ(names[1].string().rfind("desktop-prefs.json.unreadable-", 0), 0u);
  EXPECT_EQ(read_all(dir / names[1]), corrupt);
  EXPECT_EQ(read_all(file), "{\n  \"prefs\": {\n    \"notchEnabled\": false\n  }\n}");
}

TEST_F(StoreTest, NonObjectJsonCountsAsUnreadable) {
  write_all(file, "[1,2,3]");
  auto store = *sim.stores().open("desktop-prefs.json");
  EXPECT_TRUE(store->opened_unreadable());
}

TEST_F(StoreTest, ACrashBetweenWriteAndRenameLeavesTheOldFileInPlace) {
  // What a crash leaves behind: the complete old file and a half-written temporary beside it.
  write_all(file, R"({"prefs": {"minimizeToTray": false}})");
  write_all(dir / "desktop-prefs.json.tmp-12345", "{\"prefs\": {\"minimi");
  auto store = *sim.stores().open("desktop-prefs.json");
  EXPECT_FALSE(store->opened_unreadable());
  EXPECT_EQ((*store->get("prefs"))["minimizeToTray"], false);
  store->set("prefs", json::Json{{"minimizeToTray", true}});
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_all(file), "{\n  \"prefs\": {\n    \"minimizeToTray\": true\n  }\n}");
}

TEST_F(StoreTest, SaveCreatesMissingFoldersAndReportsFailures) {
  auto nested = *sim.stores().open("a/b/store.json");
  nested->set("k", 1);
  ASSERT_TRUE(nested->save());
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "store.json"));

  // A plain file named "blocker" stops the folder from being created, so save reports false.
  write_all(dir / "blocker", "a file where a folder should be");
  auto blocked = *sim.stores().open("blocker/store.json");
  blocked->set("k", 1);
  EXPECT_FALSE(blocked->save());
}

}  // namespace
}  // namespace ovix::platform
