// The GTK backend's pieces that need no display: command-line URLs, the log file's size limit,
// remembered window geometry, the single-instance hand-over and the answers to the web processes'
// navigation questions.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <random>

#include "platform/gtk/deep_links.h"
#include "platform/gtk/log_file.h"
#include "platform/gtk/navigation_questions.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/top_navigation.h"
#include "platform/gtk/window_state.h"
#include "platform/handover.h"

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

// A peer of the hand-over socket, as any local process of the user may be.
class SocketPeer {
 public:
  explicit SocketPeer(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketPeer() { ::close(fd_); }
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  bool connected() const { return connected_; }
  bool write(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Writes a whole message, as a second start does, and ends its side of the stream.
  bool hand_over(const std::vector<std::string>& args, const fs::path& cwd) {
    return write(encode_handover(Handover{args, cwd})) && ::shutdown(fd_, SHUT_WR) == 0;
  }
  // What the running instance answers before it closes (a bounded wait); empty when it closed
  // the connection unanswered.
  std::string answer() {
    std::string got;
    char buffer[64];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return got;
      const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A full hand-over socket reads each newcomer as it takes it: a second start whose whole message
// waits in its socket is answered and handed over although another connection, taken right
// behind it in the same batch, needs a place. The peers that fill the socket have each written a
// byte, so the second start, were it left unread, would be the only silent one and the first to
// close.
TEST(SingleInstance, ASecondStartTakenTogetherWithAnotherIntoAFullSocketIsHandedOver) {
  TempDir dir;
  ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1), 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> handed;
  // The first hand-over keeps the socket's thread in its handler until the test lets it go, so
  // that the peers that come meanwhile wait to be taken all at once.
  bool holding = true;
  SingleInstance first;
  auto started = first.start("app.test.desktop", {"prog"}, "/", [&](std::vector<std::string> args, fs::path) {
    std::unique_lock lock(mutex);
    handed.push_back(std::move(args));
    changed.notify_all();
    changed.wait(lock, [&] { return !holding; });
  });
  ASSERT_TRUE(started) << started.error();
  const auto let_go = [&] {
    {
      std::lock_guard lock(mutex);
      holding = false;
    }
    changed.notify_all();
  };
  // Also when the test ends early, before the instance waits for its thread.
  const struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } let_go_at_end{let_go};
  const auto socket = dir.path() / "app.test.desktop.sock";
  const auto wait_handed = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return handed.size() >= count; });
  };

  std::list<SocketPeer> writers;
  for (std::size_t i = 1; i < SingleInstance::kMaxPeers; ++i) {
    auto& writer = writers.emplace_back(socket);
    ASSERT_TRUE(writer.connected() && writer.write("{")) << i;
  }
  // Handed over after the writers' bytes had arrived: the socket has read them all.
  SocketPeer after_them(socket);
  ASSERT_TRUE(after_them.hand_over({"prog", "held"}, "/"));
  ASSERT_TRUE(wait_handed(1));
  SocketPeer second(socket);
  EXPECT_TRUE(second.hand_over({"prog", "ovix://new"}, "/home/someone"));
  SocketPeer behind(socket);
  EXPECT_TRUE(behind.connected());
  let_go();

  EXPECT_EQ(after_them.answer(), "ok\n");
  EXPECT_EQ(second.answer(), "ok\n");
  ASSERT_TRUE(wait_handed(2));
  std::lock_guard lock(mutex);
  EXPECT_EQ(handed[1], (std::vector<std::string>{"prog", "ovix://new"}));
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
