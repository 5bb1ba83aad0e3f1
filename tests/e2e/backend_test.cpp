// The GTK backend's pieces that need no display: command-line URLs, the log file's size limit,
// remembered window geometry, the single-instance hand-over and the answers to the web processes'
// navigation questions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/gtk/deep_links.h"
#include "platform/gtk/log_file.h"
#include "platform/gtk/navigation_questions.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/top_navigation.h"
#include "platform/gtk/window_state.h"

namespace ovix::platform::gtk {
namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("ovix-backend-" + std::to_string(rd()));
    fs::create_directories(path_);
    ::chmod(path_.c_str(), 0700);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(SchemeUrls, PicksTheProgramsLinksFromACommandLine) {
  const std::vector<std::string> schemes = {"ovix"};
  EXPECT_EQ(scheme_urls({"ovix-desktop", "ovix://new", "/tmp/file", "OVIX://notch"}, schemes, false),
            (std::vector<std::string>{"ovix://new", "ovix://notch"}));
  EXPECT_TRUE(scheme_urls({"ovix-desktop"}, schemes, false).empty());
  EXPECT_TRUE(scheme_urls({"ovix-desktop", "https://ovix.app/"}, schemes, false).empty());
  // A second start's announcement looks at a lone argument only.
  EXPECT_EQ(scheme_urls({"ovix-desktop", "ovix://new"}, schemes, true), (std::vector<std::string>{"ovix://new"}));
  EXPECT_TRUE(scheme_urls({"ovix-desktop", "ovix://new", "ovix://notch"}, schemes, true).empty());
}

TEST(LogFileSink, KeepsOnlyTheNewestFileWithinTheLimit) {
  TempDir dir;
  LogFileSink sink(dir.path() / "logs" / "ovix-desktop.log", 1000);
  for (int i = 0; i < 100; ++i) {
    sink.write(LogRecord{LogLevel::Warning, "ovix_desktop_lib", "record " + std::to_string(i), "", 0});
  }
  const auto size = fs::file_size(sink.path());
  EXPECT_LE(size, 1000u);
  std::ifstream in(sink.path());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[ovix_desktop_lib][WARN] record 99\n"), std::string::npos);
  EXPECT_EQ(text.find("record 0\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "logs"), fs::directory_iterator{}), 1);
}

// The sink writes warnings and errors; an info record is made by the program but not kept.
TEST(LogFileSink, WritesWarningsAndErrorsAndDropsInfoRecords) {
  TempDir dir;
  LogFileSink sink(dir.path() / "ovix-desktop.log", 40000);
  sink.write(LogRecord{LogLevel::Info, "ovix_desktop_lib::notch", "notch page not ready; loading it again", "", 0});
  sink.write(LogRecord{LogLevel::Warning, "ovix_desktop_lib", "a warning", "", 0});
  sink.write(LogRecord{LogLevel::Error, "ovix_desktop_lib", "an error", "", 0});
  std::ifstream in(sink.path());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("not ready"), std::string::npos) << text;
  EXPECT_NE(text.find("[ovix_desktop_lib][WARN] a warning\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[ovix_desktop_lib][ERROR] an error\n"), std::string::npos) << text;
}

TEST(WindowState, RemembersAllowedWindowsAcrossRuns) {
  TempDir dir;
  const auto file = dir.path() / ".window-state.json";
  {
    WindowState state(file, {"notch", "overlay"});
    state.record("main", SavedGeometry{100, 50, 1200, 800, true});
    state.record("notch", SavedGeometry{1, 2, 3, 4, false});
    ASSERT_TRUE(state.save());
  }
  WindowState again(file, {"notch", "overlay"});
  EXPECT_EQ(again.restore("main"), (SavedGeometry{100, 50, 1200, 800, true}));
  EXPECT_FALSE(again.restore("notch"));
  EXPECT_FALSE(again.remembers("overlay"));

  std::ofstream(file) << "{ not json";
  WindowState broken(file, {});
  EXPECT_FALSE(broken.restore("main"));
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsOverAndTheFirstKeepsRunning) {
  TempDir dir;
  ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1), 0);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> got;
  fs::path got_cwd;

  SingleInstance first;
  auto started = first.start("app.test.desktop", {"prog"}, "/", [&](std::vector<std::string> args, fs::path cwd) {
    std::lock_guard lock(mutex);
    got = std::move(args);
    got_cwd = std::move(cwd);
    arrived.notify_all();
  });
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(*started);

  SingleInstance second;
  auto handed = second.start("app.test.desktop", {"prog", "ovix://new"}, "/home/someone", {});
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(*handed);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
  EXPECT_EQ(got, (std::vector<std::string>{"prog", "ovix://new"}));
  EXPECT_EQ(got_cwd, fs::path("/home/someone"));

  // Another identifier is another program.
  SingleInstance other;
  auto separate = other.start("app.other.desktop", {"prog"}, "/", {});
  ASSERT_TRUE(separate);
  EXPECT_FALSE(*separate);
}

TEST(SingleInstance, AStaleSocketOfACrashedInstanceDoesNotBlockTheNextStart) {
  TempDir dir;
  ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1), 0);
  std::ofstream(dir.path() / "app.test.desktop.sock") << "left behind";
  SingleInstance instance;
  auto started = instance.start("app.test.desktop", {"prog"}, "/", {});
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(*started);
}

TEST(TopNavigationServer, AnswersEachWholeQuestionAndRefusesWhatItCannotRead) {
  std::vector<std::pair<std::uint64_t, std::string>> asked;
  TopNavigationServer server([&](std::uint64_t page, const std::string& url) {
    asked.emplace_back(page, url);
    if (url == "https://throws.example/") throw std::runtime_error("handler failed");
    return url.starts_with("https://app.localhost/");
  });
  TopNavigationServer::Pending pending;
  EXPECT_EQ(server.answer(pending,
                          "7 https://app.localhost/library\n"
                          "7 https://foreign.example/\n"
                          "no-page-id https://app.localhost/\n"
                          "8\n"
                          "9 https://throws.example/\n"
                          "7 https://app.localhost/par"),
            "1\n0\n0\n0\n0\n");
  EXPECT_EQ(server.answer(pending, "tial\n"), "1\n");  // the rest of its line
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::string>>{{7, "https://app.localhost/library"},
                                                                       {7, "https://foreign.example/"},
                                                                       {9, "https://throws.example/"},
                                                                       {7, "https://app.localhost/partial"}}));
}

// A question longer than any may be, arriving in pieces as a socket delivers them, is refused
// unread; the questions around it, on the same connection, are answered as ever.
TEST(TopNavigationServer, RefusesAnOverLongQuestionAloneAndAnswersTheNextOnes) {
  std::vector<std::string> asked;
  TopNavigationServer server([&](std::uint64_t, const std::string& url) {
    asked.push_back(url);
    return true;
  });
  // "1 " and the address: the longest line read.
  const std::string longest = "https://app.localhost/?q=" + std::string(kMaxQuestionLine - 2 - 25, 'a');
  for (const std::size_t length : {kMaxQuestionLine - 1, std::size_t{1} << 20}) {
    asked.clear();
    const std::string stream = "1 https://app.localhost/before\n1 https://app.localhost/?q=" +
                               std::string(length - 25, 'a') + "\n1 " + longest + "\n1 https://app.localhost/after\n";
    TopNavigationServer::Pending pending;
    std::string answers;
    for (std::size_t at = 0; at < stream.size(); at += 4096) answers += server.answer(pending, stream.substr(at, 4096));
    EXPECT_EQ(answers, "1\n0\n1\n1\n") << length;
    EXPECT_EQ(asked, (std::vector<std::string>{"https://app.localhost/before", longest, "https://app.localhost/after"}))
        << length;
    EXPECT_TRUE(pending.line.empty()) << length;
  }
}

}  // namespace
}  // namespace ovix::platform::gtk
