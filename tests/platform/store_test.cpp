#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "platform/sim/sim_platform.h"
#include "platform/store.h"

namespace ovix::platform {
namespace {
namespace fs = std::filesystem;

using ovix::testing::read_all;

void write_all(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a child process and gives back what it wrote to its pipe, so that a read that
// blocks or never ends, or a write under a limit, cannot take the test process with it. None when
// the child gave no answer before the deadline, which only guards against a hang.
template <typename Body>
std::optional<std::string> in_child(Body body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string answer = body();
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{pipe_fds[0], POLLIN, 0};
    if (::poll(&readable, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
    if (got == 0) ended = true;
  }
  ::close(pipe_fds[0]);
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!ended || !WIFEXITED(status)) return std::nullopt;
  return answer;
}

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
  EXPECT_FALSE(fs::exists(file));
  sim.stores().save_all_at_exit();
  EXPECT_EQ(read_all(file), "{}");
}

TEST_F(StoreTest, SaveWritesTwoSpaceIndentedSortedJsonAndKeepsOtherKeys) {
  write_all(file, R"({"zeta": 1, "prefs": {"b": true, "a": "x"}})");
  auto store = *sim.stores().open("desktop-prefs.json");
  store->set("prefs", json::Json{{"minimizeToTray", false}});
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_all(file), "{\n  \"prefs\": {\n    \"minimizeToTray\": false\n  },\n  \"zeta\": 1\n}");
}

TEST_F(StoreTest, SecondOpenOfTheSameNameGivesTheSameStore) {
  auto a = *sim.stores().open("desktop-prefs.json");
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
  ASSERT_TRUE(store->save());  // a second save does not move the good file aside
  auto names = files_in(dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "desktop-prefs.json");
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
  const std::string old_file = R"({"prefs": {"minimizeToTray": false}, "other": "kept"})";
  write_all(file, old_file);
  // What an earlier crash left behind, a half-written temporary, does not disturb the opening.
  write_all(dir / "desktop-prefs.json.tmp-12345", "{\"prefs\": {\"minimi");
  {
    auto store = *sim.stores().open("desktop-prefs.json");
    EXPECT_FALSE(store->opened_unreadable());
    EXPECT_EQ((*store->get("prefs"))["minimizeToTray"], false);
  }
  fs::remove(dir / "desktop-prefs.json.tmp-12345");

  // A save that cannot be written whole: the process may write no more than a few bytes to any
  // file, as with a full disk, so the write stops part way.
  auto saved = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    KeyValueStore store(file);
    store.set("prefs", json::Json{{"notchVoiceSend", std::string(4096, 'x')}});
    auto st = store.save();
    return st ? std::string("saved") : "failed: " + st.error();
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->rfind("failed: ", 0), 0u) << *saved;
  // The old file is whole, and nothing of the failed save is left beside it.
  EXPECT_EQ(read_all(file), old_file);
  EXPECT_EQ(files_in(dir), std::vector<fs::path>{"desktop-prefs.json"});
}

TEST_F(StoreTest, OnlyARegularFileIsReadAndAnythingElseIsReportedAndKept) {
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::file_type kept_as;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, fs::file_type::symlink},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, fs::file_type::directory},
      {"a file past the size bound",
       [&] { write_all(file, "{\"prefs\": {}, \"pad\": \"" + std::string(kMaxStoreFileBytes, ' ') + "\"}"); },
       fs::file_type::regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make();
    // The opening answers at once (it neither waits for a writer nor reads without end), and the
    // file counts as unreadable.
    auto opened = in_child([&] {
      KeyValueStore store(file);
      return store.read_error().value_or("read");
    });
    ASSERT_TRUE(opened) << "the store did not open";
    EXPECT_NE(*opened, "read");

    // Reported, left as it is at exit, and kept aside by a save.
    StoreFacility stores(dir);
    auto store = *stores.open("desktop-prefs.json");
    EXPECT_TRUE(store->opened_unreadable());
    EXPECT_EQ(store->read_error(), *opened);
    EXPECT_FALSE(store->get("prefs"));
    stores.save_all_at_exit();
    EXPECT_EQ(fs::symlink_status(file).type(), c.kept_as);
    store->set("prefs", json::Json{{"notchEnabled", false}});
    ASSERT_TRUE(store->save());
    auto names = files_in(dir);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].string().rfind("desktop-prefs.json.unreadable-", 0), 0u);
    EXPECT_EQ(fs::symlink_status(dir / names[1]).type(), c.kept_as);
    EXPECT_EQ(read_all(file), "{\n  \"prefs\": {\n    \"notchEnabled\": false\n  }\n}");
  }
}

TEST_F(StoreTest, SaveCreatesMissingFoldersAndReportsFailures) {
  auto nested = *sim.stores().open("a/b/store.json");
  nested->set("k", 1);
  ASSERT_TRUE(nested->save());
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "store.json"));

  write_all(dir / "blocker", "a file where a folder should be");
  auto blocked = *sim.stores().open("blocker/store.json");
  blocked->set("k", 1);
  EXPECT_FALSE(blocked->save());
}

}  // namespace
}  // namespace ovix::platform
