// The GTK backend's pieces that need no display: command-line URLs, the log file's size limit,
// remembered window geometry, the single-instance hand-over and the answers to the web processes'
// navigation questions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <linux/sockios.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <random>
#include <thread>

#include "base/log.h"
#include "platform/clock.h"
#include "platform/gtk/deep_links.h"
#include "platform/gtk/log_file.h"
#include "platform/gtk/navigation_questions.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/top_navigation.h"
#include "platform/gtk/window_state.h"
#include "platform/handover.h"
#include "platform/sim/clock_random.h"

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
  // Waits (a bounded while) until the running instance has read every byte written: a local
  // socket counts what the other end has not taken yet.
  bool read_by_instance() const {
    for (int i = 0; i < 10000; ++i) {
      int unread = 0;
      if (::ioctl(fd_, SIOCOUTQ, &unread) != 0) return false;
      if (unread == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Whether the running instance has closed the connection, looked at once: only after an event
  // that must follow such a close.
  bool closed_by_instance() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0;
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

platform::Clock& real_clock() {
  static platform::SystemClock clock;
  return clock;
}

// A clock the test moves by hand. It counts its readings, so that a test can wait until the code
// that reads it has come round again.
class HandClock final : public platform::Clock {
 public:
  // The time is taken before the reading is counted: a test that has seen a reading counted may
  // move the clock knowing that the reading did not see the move.
  platform::Instant now() override {
    std::function<void()> before;
    {
      std::lock_guard lock(mutex_);
      before = before_reading_;
    }
    if (before) before();
    const auto time = time_.now();
    {
      std::lock_guard lock(mutex_);
      ++readings_;
    }
    read_.notify_all();
    return time;
  }
  void sleep_for(platform::Duration d) override { time_.sleep_for(d); }
  bool sleep_unless_stopped(platform::Duration d, std::stop_token stop) override {
    return time_.sleep_unless_stopped(d, std::move(stop));
  }

  void advance(platform::Duration d) { time_.advance(d); }
  // Runs `act` on the reader's thread at each later reading, before the time is taken: the test
  // acts at the very moment the code looks at the clock.
  void before_reading(std::function<void()> act) {
    std::lock_guard lock(mutex_);
    before_reading_ = std::move(act);
  }
  // Waits (a bounded while) until the clock has been read `count` more times.
  bool await_readings(std::size_t count) {
    std::unique_lock lock(mutex_);
    const auto until = readings_ + count;
    return read_.wait_for(lock, std::chrono::seconds(10), [&] { return readings_ >= until; });
  }

 private:
  platform::sim::SimClock time_;
  std::mutex mutex_;
  std::condition_variable read_;
  std::size_t readings_ = 0;
  std::function<void()> before_reading_;
};

// A running instance whose hand-overs the test sees, in its own runtime folder. A hand-over whose
// last argument is "hold" keeps the socket's thread in the handler until the test lets it go, so
// that the peers that come meanwhile are taken all at once.
class RunningInstance {
 public:
  explicit RunningInstance(platform::Clock& clock = real_clock()) : instance_(clock) {
    EXPECT_EQ(::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1), 0);
    auto started = instance_.start("app.test.desktop", {"prog"}, "/", [this](std::vector<std::string> args, fs::path) {
      std::unique_lock lock(mutex_);
      const bool hold = !args.empty() && args.back() == "hold";
      handed_.push_back(std::move(args));
      changed_.notify_all();
      if (hold) changed_.wait(lock, [&] { return releases_ >= handed_.size(); });
    });
    EXPECT_TRUE(started && !*started) << (started ? "another instance runs" : started.error());
  }
  // Also when a test ends early, before the instance waits for its thread.
  ~RunningInstance() {
    {
      std::lock_guard lock(mutex_);
      releases_ = std::numeric_limits<std::size_t>::max();
    }
    changed_.notify_all();
  }

  fs::path socket() const { return dir_.path() / "app.test.desktop.sock"; }

  // Waits (a bounded while) until `count` hand-overs have reached the handler.
  bool wait_handed(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return handed_.size() >= count; });
  }
  // Lets the held hand-overs go on.
  void let_go() {
    {
      std::lock_guard lock(mutex_);
      releases_ = std::numeric_limits<std::size_t>::max();
    }
    changed_.notify_all();
  }
  // Lets the held hand-over go on, and holds the later ones again.
  void let_go_one() {
    {
      std::lock_guard lock(mutex_);
      releases_ = handed_.size();
    }
    changed_.notify_all();
  }
  std::vector<std::vector<std::string>> handed() {
    std::lock_guard lock(mutex_);
    return handed_;
  }

 private:
  TempDir dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> handed_;
  std::size_t releases_ = 0;
  SingleInstance instance_;  // last: it stops before what its handler uses goes
};

// A full hand-over socket reads each newcomer as it takes it: a second start whose whole message
// waits in its socket is answered and handed over although another connection, taken right
// behind it in the same batch, needs a place, and every peer that fills the socket has written.
TEST(SingleInstance, ASecondStartTakenTogetherWithAnotherIntoAFullSocketIsHandedOver) {
  RunningInstance running;
  std::list<SocketPeer> writers;
  for (std::size_t i = 1; i < SingleInstance::kMaxPeers; ++i) {
    auto& writer = writers.emplace_back(running.socket());
    ASSERT_TRUE(writer.connected() && writer.write("{")) << i;
  }
  SocketPeer holder(running.socket());
  ASSERT_TRUE(holder.hand_over({"prog", "hold"}, "/"));
  ASSERT_TRUE(running.wait_handed(1));
  SocketPeer second(running.socket());
  EXPECT_TRUE(second.hand_over({"prog", "ovix://new"}, "/home/someone"));
  SocketPeer behind(running.socket());
  EXPECT_TRUE(behind.connected());
  running.let_go();

  EXPECT_EQ(holder.answer(), "ok\n");
  EXPECT_EQ(second.answer(), "ok\n");
  ASSERT_TRUE(running.wait_handed(2));
  EXPECT_EQ(running.handed()[1], (std::vector<std::string>{"prog", "ovix://new"}));
}

// A full socket closes the peer idle longest, counted from its last bytes or, for one that has
// written none, from its arrival: a second start that has just connected and not written yet
// goes last, although every other peer has already written.
TEST(SingleInstance, AFullSocketClosesThePeerIdleLongestAndTheNewcomerLast) {
  RunningInstance running;
  std::list<SocketPeer> writers;  // in the order they wrote
  for (std::size_t i = 0; i < SingleInstance::kMaxPeers; ++i) {
    auto& writer = writers.emplace_back(running.socket());
    ASSERT_TRUE(writer.connected() && writer.write("{") && writer.read_by_instance()) << i;
  }
  SocketPeer second(running.socket());
  ASSERT_TRUE(second.connected());
  EXPECT_EQ(writers.front().answer(), "");
  writers.pop_front();
  SocketPeer behind(running.socket());
  ASSERT_TRUE(behind.connected());
  EXPECT_EQ(writers.front().answer(), "");
  // Room is made for one newcomer at a time: the writer closed for this one was the only peer to go.
  EXPECT_FALSE(second.closed_by_instance());

  ASSERT_TRUE(second.hand_over({"prog", "ovix://new"}, "/"));
  EXPECT_EQ(second.answer(), "ok\n");
  ASSERT_TRUE(running.wait_handed(1));
  EXPECT_EQ(running.handed()[0], (std::vector<std::string>{"prog", "ovix://new"}));
}

// A full socket reads the peer it has chosen to close before closing it: a second start that
// connected long ago and so is idle longest, whose message arrives while the socket is taking
// newcomers, is answered and handed over rather than closed unread.
TEST(SingleInstance, APeerChosenToCloseIsReadFirstAndItsMessageHandedOver) {
  RunningInstance running;
  SocketPeer early(running.socket());
  ASSERT_TRUE(early.connected());
  std::list<SocketPeer> silent;
  for (std::size_t i = 2; i < SingleInstance::kMaxPeers; ++i)
    ASSERT_TRUE(silent.emplace_back(running.socket()).connected());
  // Keeps the socket's thread busy while the newcomers arrive, so that it takes them in one batch.
  SocketPeer holder(running.socket());
  ASSERT_TRUE(holder.hand_over({"prog", "hold"}, "/"));
  ASSERT_TRUE(running.wait_handed(1));
  SocketPeer first(running.socket());
  ASSERT_TRUE(first.hand_over({"prog", "first", "hold"}, "/"));
  SocketPeer second(running.socket());
  SocketPeer third(running.socket());
  ASSERT_TRUE(second.connected() && third.connected());
  running.let_go_one();
  // The first newcomer is taken and handed over in the middle of the batch; the early peer's
  // message arrives while its handler runs, before the socket takes the two behind it.
  ASSERT_TRUE(running.wait_handed(2));
  ASSERT_TRUE(early.hand_over({"prog", "ovix://notch"}, "/"));
  running.let_go();

  EXPECT_EQ(early.answer(), "ok\n");
  ASSERT_TRUE(running.wait_handed(3));
  EXPECT_EQ(running.handed()[2], (std::vector<std::string>{"prog", "ovix://notch"}));
}

// A whole message taken into a full socket is answered as it is taken and gives its place back at
// once: the one idle peer closed to make room for it is the only one to go, although another
// newcomer comes right behind it in the same batch.
TEST(SingleInstance, AWholeMessageTakenIntoAFullSocketCostsOnlyOnePlace) {
  RunningInstance running;
  std::list<SocketPeer> idle;
  for (std::size_t i = 1; i < SingleInstance::kMaxPeers; ++i)
    ASSERT_TRUE(idle.emplace_back(running.socket()).connected());
  SocketPeer holder(running.socket());
  ASSERT_TRUE(holder.hand_over({"prog", "hold"}, "/"));
  ASSERT_TRUE(running.wait_handed(1));
  ASSERT_TRUE(idle.emplace_back(running.socket()).connected());
  SocketPeer whole(running.socket());
  ASSERT_TRUE(whole.hand_over({"prog", "ovix://new"}, "/"));
  SocketPeer behind(running.socket());
  ASSERT_TRUE(behind.connected());
  running.let_go();

  EXPECT_EQ(whole.answer(), "ok\n");
  EXPECT_EQ(idle.front().answer(), "");
  // Answered, so the socket has taken it, and any room made for it is made.
  ASSERT_TRUE(behind.hand_over({"prog", "ovix://notch"}, "/"));
  EXPECT_EQ(behind.answer(), "ok\n");
  EXPECT_FALSE(std::next(idle.begin())->closed_by_instance()) << "a second idle peer was closed for the batch";
}

// While the instance is busy with one hand-over, a burst of local peers, far more than it serves
// at once, waits in the socket's listen queue rather than being turned away: each connect of the
// burst is made without waiting, as a flooding process makes them, and one that a full queue
// refused would fail at once. A second start that connects and writes behind them is handed over
// once the instance goes on.
TEST(SingleInstance, ABurstWaitsInTheQueueWhileTheInstanceIsBusyAndASecondStartBehindItIsHandedOver) {
  RunningInstance running;
  SocketPeer holder(running.socket());
  ASSERT_TRUE(holder.hand_over({"prog", "hold"}, "/"));
  ASSERT_TRUE(running.wait_handed(1));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, running.socket().c_str(), sizeof address.sun_path - 1);
  struct Burst {
    std::vector<int> fds;
    ~Burst() {
      for (const int fd : fds) ::close(fd);
    }
  } burst;
  for (int i = 0; i < 300; ++i) {
    const int fd = burst.fds.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << "connect " << i << ": " << std::strerror(errno);
  }
  SocketPeer second(running.socket());
  ASSERT_TRUE(second.hand_over({"prog", "ovix://new"}, "/home/someone"));
  running.let_go();

  EXPECT_EQ(holder.answer(), "ok\n");
  EXPECT_EQ(second.answer(), "ok\n");
  ASSERT_TRUE(running.wait_handed(2));
  EXPECT_EQ(running.handed()[1], (std::vector<std::string>{"prog", "ovix://new"}));
}

// A peer has 5 s in all on the instance's clock from the moment it is taken: silent, or writing a
// byte now and then, it is still held a moment before they are spent, and refused when they are.
TEST(SingleInstance, APeerIsRefusedWhenItsTimeIsSpentAndNotBefore) {
  // Written out rather than read from the socket: a changed budget must fail here.
  constexpr auto kBudget = std::chrono::seconds(5);
  constexpr auto kStep = std::chrono::milliseconds(500);
  for (const bool drips : {false, true}) {
    SCOPED_TRACE(drips ? "dripping" : "silent");
    HandClock clock;
    RunningInstance running(clock);
    SocketPeer peer(running.socket());
    // Its first byte read, it has been taken, and its time runs.
    ASSERT_TRUE(peer.connected() && peer.write("{") && peer.read_by_instance());
    for (auto moved = platform::Duration::zero(); moved + kStep < kBudget; moved += kStep) {
      if (drips) {
        ASSERT_TRUE(peer.write(" ") && peer.read_by_instance());
      }
      clock.advance(kStep);
    }
    clock.advance(kStep - std::chrono::nanoseconds(1));
    // Two readings after the move: the round that looked at the moved time is over.
    ASSERT_TRUE(clock.await_readings(2));
    EXPECT_FALSE(peer.closed_by_instance());

    clock.advance(std::chrono::nanoseconds(1));
    EXPECT_EQ(peer.answer(), "bad\n");
    EXPECT_TRUE(running.handed().empty());
  }
}

// The instance takes a message only once its answer has gone out: a second start that has left
// before it could be answered (its connection ended unanswered, as far as it can tell) has handed
// nothing over, so that writing the message again can never hand it over twice.
TEST(SingleInstance, APeerThatLeavesBeforeItsAnswerHandsNothingOver) {
  RunningInstance running;
  SocketPeer holder(running.socket());
  ASSERT_TRUE(holder.hand_over({"prog", "hold"}, "/"));
  ASSERT_TRUE(running.wait_handed(1));
  {
    SocketPeer gone(running.socket());
    ASSERT_TRUE(gone.hand_over({"prog", "ovix://gone"}, "/"));
  }
  // Taken after the one that left, so handed over after it if that one were.
  SocketPeer next(running.socket());
  ASSERT_TRUE(next.hand_over({"prog", "ovix://next"}, "/"));
  running.let_go();

  EXPECT_EQ(next.answer(), "ok\n");
  ASSERT_TRUE(running.wait_handed(2));
  EXPECT_EQ(running.handed()[1], (std::vector<std::string>{"prog", "ovix://next"}));
}

// What a stand-in for the running instance does with one connection: the socket of a real one
// closes a connection unanswered when it has no room for it, with or without reading it first.
enum class Treat { CloseAtOnce, CloseOnceRead, CloseLeavingBytes, Accept, Refuse, Hold };

// The running instance as a second start meets it: its lock held, its socket served connection by
// connection as the test says (the last treatment goes on for every later connection).
class StandIn {
 public:
  explicit StandIn(std::vector<Treat> treats) : treats_(std::move(treats)) {
    EXPECT_EQ(::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1), 0);
    lock_ = ::open((dir_.path() / "app.test.desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir_.path() / "app.test.desktop.sock").c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandIn() {
    stop();
    std::lock_guard lock(mutex_);
    for (const int fd : held_) ::close(fd);
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(lock_);
  }

  // Stops serving; connections made but not taken yet still count.
  void stop() {
    if (!thread_.joinable()) return;
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    while (true) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      ::close(fd);
      ++connections_;
    }
  }
  // Answers every connection held so far with `text`; false when none is held yet.
  bool answer_held(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const int fd : held_) (void)!::write(fd, text.data(), text.size());
    return !held_.empty();
  }
  std::size_t connections() const { return connections_; }
  // The whole messages read, in order.
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  void serve() {
    for (;;) {
      pollfd fds[] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const Treat treat = treats_[std::min(connections_, treats_.size() - 1)];
      ++connections_;
      if (treat == Treat::CloseAtOnce) {
        ::close(fd);
        continue;
      }
      if (treat == Treat::CloseLeavingBytes) {
        // Whatever it has written, or will write, stays unread.
        pollfd p{fd, POLLIN, 0};
        (void)::poll(&p, 1, 10000);
        ::close(fd);
        continue;
      }
      std::string message;
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
      messages_.push_back(message);
      if (treat == Treat::Accept) (void)!::write(fd, "ok\n", 3);
      if (treat == Treat::Refuse) (void)!::write(fd, "bad\n", 4);
      if (treat == Treat::Hold) {
        std::lock_guard lock(mutex_);
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }

  TempDir dir_;
  std::vector<Treat> treats_;
  int lock_ = -1;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::size_t connections_ = 0;
  std::vector<std::string> messages_;
  std::mutex mutex_;
  std::vector<int> held_;  // guarded by mutex_
  std::thread thread_;
};

// A second start whose connections are closed without an answer writes its message again on a new
// one, within its time, and stops at the first answer: the message is taken once.
TEST(SecondStart, ConnectionsClosedUnansweredAreTriedAgainUntilOneIsAnswered) {
  const std::vector<std::string> args = {"prog", "ovix://new"};
  const std::string message = encode_handover(Handover{args, "/home/someone"});
  for (const auto& [treat, name] :
       {std::pair{Treat::CloseAtOnce, "closed at once"}, std::pair{Treat::CloseOnceRead, "closed once read"},
        std::pair{Treat::CloseLeavingBytes, "closed with its bytes unread"}}) {
    SCOPED_TRACE(name);
    StandIn running({treat, treat, treat, Treat::Accept});
    SingleInstance second;
    auto handed = second.start("app.test.desktop", args, "/home/someone", {});
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_TRUE(*handed);
    running.stop();
    EXPECT_EQ(running.connections(), 4u);
    ASSERT_FALSE(running.messages().empty());
    EXPECT_EQ(running.messages().back(), message);
  }
}

// An answer that refuses the message ends the second start at once: it is not written again.
TEST(SecondStart, ARefusalIsNotTriedAgain) {
  StandIn running({Treat::Refuse, Treat::Accept});
  SingleInstance second;
  auto handed = second.start("app.test.desktop", {"prog", "ovix://new"}, "/", {});
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error(), "the running instance did not take the arguments");
  running.stop();
  EXPECT_EQ(running.connections(), 1u);
}

// Pins both ends of a second start's time, from its first reading of `clock`: a nanosecond before
// its 5 s are spent it is still trying, and once they are it ends with `error`.
void expect_ended_when_time_is_spent(HandClock& clock, std::future<Result<bool>>& handing, const std::string& error) {
  constexpr auto kBudget = std::chrono::seconds(5);  // written out: a changed budget must fail here
  ASSERT_TRUE(clock.await_readings(1));
  clock.advance(kBudget - std::chrono::nanoseconds(1));
  // Two readings after the move: it has looked at the moved time and gone on.
  ASSERT_TRUE(clock.await_readings(2)) << "it stopped looking at its clock";
  EXPECT_EQ(handing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  clock.advance(std::chrono::nanoseconds(1));
  ASSERT_EQ(handing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto handed = handing.get();
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error(), error);
}

// A running instance that never answers, or closes every connection unanswered, ends the second
// start when its 5 s are spent on its clock, and not before, with the same message.
TEST(SecondStart, ARunningInstanceThatNeverTakesItEndsItWhenItsTimeIsSpent) {
  for (const Treat treat : {Treat::Hold, Treat::CloseOnceRead}) {
    SCOPED_TRACE(treat == Treat::Hold ? "never answers" : "closes every connection");
    StandIn running({treat});
    HandClock clock;
    SingleInstance second(clock);
    auto handing = std::async(std::launch::async, [&] { return second.start("app.test.desktop", {"prog"}, "/", {}); });
    // Whatever happens below, its time is spent before the test waits for it to end.
    const struct Spend {
      HandClock& clock;
      ~Spend() { clock.advance(std::chrono::hours(1)); }
    } spend{clock};
    expect_ended_when_time_is_spent(clock, handing, "the running instance did not take the arguments");
  }
}

// An answer that comes as the second start's time runs out is still read: the instance that sent
// "ok" has taken the message, and a second start that reported failure would have its link
// handled all the same.
TEST(SecondStart, AnAnswerThatComesAsItsTimeEndsIsTaken) {
  StandIn running({Treat::Hold});
  HandClock clock;
  // Once the stand-in holds the whole message, the answer arrives just as the clock reaches the
  // end of the 5 s, right before the second start looks at it.
  bool answered = false;
  clock.before_reading([&] {
    if (answered || !running.answer_held("ok\n")) return;
    answered = true;
    clock.advance(std::chrono::seconds(5));
  });
  SingleInstance second(clock);
  auto handed = second.start("app.test.desktop", {"prog", "ovix://new"}, "/", {});
  clock.before_reading({});
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(*handed);
  EXPECT_TRUE(answered);
}

// A running instance that has stopped taking connections (its listen queue full, nobody accepting)
// ends the second start when its 5 s are spent: a connect waits in the queue a step at a time.
TEST(SecondStart, AnInstanceThatNeverAcceptsEndsItWhenItsTimeIsSpent) {
  TempDir dir;
  ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1), 0);
  const int lock = ::open((dir.path() / "app.test.desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (dir.path() / "app.test.desktop.sock").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
      ::close(fd);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 100u) << "the listen queue never filled";
  }

  HandClock clock;
  SingleInstance second(clock);
  auto handing = std::async(std::launch::async, [&] { return second.start("app.test.desktop", {"prog"}, "/", {}); });
  // Whatever happens below, its time is spent and a connect that waits without end is woken (the
  // socket it waits on goes), before the test waits for it to end.
  const struct Release {
    HandClock& clock;
    int listener, lock;
    std::vector<int>& queued;
    ~Release() {
      clock.advance(std::chrono::hours(1));
      ::close(listener);
      for (const int fd : queued) ::close(fd);
      ::close(lock);
    }
  } release{clock, listener, lock, queued};
  expect_ended_when_time_is_spent(clock, handing,
                                  "another instance runs but cannot be reached: Resource temporarily unavailable");
}

// A message over the size limit is refused once, although the instance refuses it and closes
// while the second start is still writing: the refusal is read, not taken for a close without an
// answer and written again. Nothing is handed over.
TEST(SecondStart, AMessageOverTheLimitIsRefusedOnce) {
  struct Case {
    const char* name;
    std::size_t args, length;
  };
  // The first as it was met; the second so long that it is always refused mid-write.
  for (const Case& c : {Case{"12 arguments of 100,000", 12, 100'000}, Case{"4 arguments of 1,000,000", 4, 1'000'000}}) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::size_t refusals = 0;
    const struct Sink {
      LogSink previous;
      ~Sink() { set_log_sink(previous); }
    } sink{set_log_sink([&](const LogRecord& record) {
      std::lock_guard lock(mutex);
      if (record.message.starts_with("second start refused")) ++refusals;
    })};
    RunningInstance running;  // stops before the sink goes
    std::vector<std::string> args = {"prog"};
    for (std::size_t i = 0; i < c.args; ++i) args.emplace_back(c.length, 'a');
    SingleInstance second;
    const auto handed = second.start("app.test.desktop", args, "/", {});
    // Nothing handed over: the next second start's link is the first to arrive.
    SingleInstance next;
    const auto after = next.start("app.test.desktop", {"prog", "ovix://new"}, "/", {});
    ASSERT_TRUE(running.wait_handed(1));

    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), "the running instance did not take the arguments");
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(refusals, 1u);
    }
    ASSERT_TRUE(after && *after);
    EXPECT_EQ(running.handed()[0], (std::vector<std::string>{"prog", "ovix://new"}));
  }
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
