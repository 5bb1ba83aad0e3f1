// How the program's two local sockets hold up beside a flood of local peers: the sign-in server
// on 127.0.0.1 and the hand-over socket that a second start writes to. A child process keeps a
// crowd of peers connected to one socket at a time; each writes a byte as it connects and one
// every 100 ms after that, and connects again whenever the server closes it. Meanwhile this
// process serves the socket and sends it requests, written at once after connecting or a little
// later, and counts how many are answered. It prints those rates and this process's memory and
// CPU time (the server and the requests; the crowd runs in the child) over the run, for crowds of
// several paces: peers that notice a close at once or when their next write fails, and that
// connect again at once or after a pause. The last crowd is a hostile one: it never writes, and
// opens connections as fast as it can, closing its oldest once it holds as many as it has peers.
// For requests written at once, the longest connect and the longest wait for an answer are
// printed too: a full listen queue holds a connect back, or drops it, and a long one keeps the
// request behind every connection queued before it.
//
// With --busy N, N more processes spin meanwhile, to measure it on a machine whose cores are all
// busy; --crowd K runs only the K-th crowd (0: the fastest of those that write, 3: the slowest,
// 4: the hostile one). An option it cannot take is refused with the usage line, exit status 2.
//
//   bench_socket_flood [--peers N] [--tries N] [--settle SECONDS] [--crowd K] [--busy N] [--help]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auth/loopback_replies.h"
#include "auth/loopback_server.h"
#include "base/log.h"
#include "base/result.h"
#include "platform/clock.h"
#include "platform/gtk/single_instance.h"
#include "platform/handover.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kState = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
constexpr std::string_view kOtherState = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3";
constexpr std::string_view kIdentifier = "bench.flood.desktop";

// Where a peer connects: a TCP port on 127.0.0.1, or a local socket's path.
struct Target {
  std::uint16_t port = 0;
  fs::path path;
};

// A blocking connect that the queue holds back gives up after 10 s.
int open_socket(const Target& target, bool nonblocking) {
  const int type = SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
  const auto limited = [nonblocking](int fd) {
    const timeval limit{10, 0};
    if (!nonblocking) ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
  };
  if (target.port != 0) {
    const int fd = limited(::socket(AF_INET, type, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(target.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  const int fd = limited(::socket(AF_UNIX, type, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, target.path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;  // the backlog is full: the peer tries again at its next tick
  }
  return fd;
}

// How the crowd's peers behave once the server has closed them: they notice at once (they watch
// their sockets) or only when their next write fails, as a plain loop of writes and sleeps does;
// then they connect again at once, or after a pause of about `pause` (half to one and a half).
// A silent crowd writes nothing and keeps opening connections as fast as it can, closing its
// oldest whenever it holds more than its peers.
struct Crowd {
  bool watches = false;
  std::chrono::milliseconds pause{0};
  bool silent = false;
};

// Opens connections as fast as it can and never writes, keeping the newest `peers` open: the
// crowd of a hostile local program. Runs until the parent ends it.
[[noreturn]] void run_silent_flood(const Target& target, std::size_t peers, int report,
                                   const std::atomic<bool>& ending) {
  std::deque<int> open;
  long connects = 0;
  for (;;) {
    if (ending) {
      [[maybe_unused]] const auto written = ::write(report, &connects, sizeof connects);
      std::_Exit(0);
    }
    const int fd = open_socket(target, true);
    if (fd < 0) continue;  // a full queue of a local socket refuses at once: try again
    ++connects;
    open.push_back(fd);
    if (open.size() > peers) {
      ::close(open.front());
      open.pop_front();
    }
  }
}

// The crowd, in the child: runs until the parent ends it, then writes how many times its peers
// connected to `report`.
[[noreturn]] void run_flood(const Target& target, int peers, Crowd crowd_kind, int report) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  struct Peer {
    int fd = -1;
    bool connecting = false;
    Clock::time_point tick;
  };
  static std::atomic<bool> ending{false};
  ::signal(SIGTERM, [](int) { ending = true; });
  if (crowd_kind.silent) run_silent_flood(target, static_cast<std::size_t>(peers), report, ending);
  std::vector<Peer> crowd(static_cast<std::size_t>(peers));
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  long connects = 0;
  const char byte = 'x';
  const auto connect_peer = [&](std::size_t i) {
    Peer& p = crowd[i];
    if (p.fd >= 0) ::close(p.fd);  // which also takes it out of the epoll set
    p.fd = open_socket(target, true);
    p.tick = Clock::now() + 100ms;
    if (p.fd < 0) return;
    ++connects;
    p.connecting = true;
    epoll_event e{};
    e.events = EPOLLOUT | (crowd_kind.watches ? EPOLLIN | EPOLLRDHUP : 0u);
    e.data.u64 = i;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, p.fd, &e);
  };
  unsigned seed = 12345;
  // The server closed the peer: it connects again at once, or after its pause.
  const auto closed = [&](std::size_t i) {
    if (crowd_kind.pause.count() == 0) return connect_peer(i);
    Peer& p = crowd[i];
    ::close(p.fd);
    p.fd = -1;
    seed = seed * 1103515245u + 12345u;
    const auto pause = crowd_kind.pause / 2 + crowd_kind.pause * static_cast<int>(seed % 1000) / 1000;
    p.tick = Clock::now() + pause;
  };
  for (std::size_t i = 0; i < crowd.size(); ++i) connect_peer(i);
  std::vector<epoll_event> events(1024);
  char sink[256];
  for (;;) {
    if (ending) {
      [[maybe_unused]] const auto written = ::write(report, &connects, sizeof connects);
      std::_Exit(0);
    }
    const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 5);
    for (int k = 0; k < n; ++k) {
      const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
      Peer& p = crowd[i];
      const auto what = events[static_cast<std::size_t>(k)].events;
      if (p.fd < 0) continue;
      if (what & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) {
        closed(i);
        continue;
      }
      if (what & EPOLLIN) {
        if (::recv(p.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) {
          closed(i);
          continue;
        }
      }
      if (p.connecting && (what & EPOLLOUT)) {
        p.connecting = false;
        if (crowd_kind.watches) {
          epoll_event e{};
          e.events = EPOLLIN | EPOLLRDHUP;
          e.data.u64 = i;
          ::epoll_ctl(epoll, EPOLL_CTL_MOD, p.fd, &e);
        } else {
          ::epoll_ctl(epoll, EPOLL_CTL_DEL, p.fd, nullptr);  // from now on only its writes tell
        }
        if (::send(p.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) closed(i);
      }
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < crowd.size(); ++i) {
      Peer& p = crowd[i];
      if (now < p.tick) continue;
      p.tick = now + 100ms;
      if (p.fd < 0) {
        connect_peer(i);
      } else if (!p.connecting && ::send(p.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 && errno != EAGAIN) {
        closed(i);
      }
    }
  }
}

struct Flood {
  pid_t child = -1;
  int report = -1;
  Clock::time_point started;
};

Flood start_flood(const Target& target, int peers, Crowd crowd) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    run_flood(target, peers, crowd, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  return {child, pipe_fds[0], Clock::now()};
}

// Ends the crowd and says how often its peers connected, a second.
void stop_flood(const Flood& flood) {
  ::kill(flood.child, SIGTERM);
  long connects = 0;
  const bool told = ::read(flood.report, &connects, sizeof connects) == sizeof connects;
  ::waitpid(flood.child, nullptr, 0);
  ::close(flood.report);
  const double seconds = std::chrono::duration<double>(Clock::now() - flood.started).count();
  if (told) std::printf("  the crowd connected %.0f times a second\n", static_cast<double>(connects) / seconds);
}

// This process's CPU time and resident memory.
struct Usage {
  double cpu_seconds = 0;
  long rss_kib = 0;
};

Usage usage_now() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  Usage u;
  u.cpu_seconds = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                  static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return u;
}

struct Exchanged {
  std::string answer;
  Clock::duration connect{};  // how long the connect took, made or given up
  Clock::duration whole{};    // from the connect to the server's close: the wait for the answer
};

// Sends `request` on a new connection `delay` after it is made, ends its side, and reads the
// answer until the server closes (at most 10 s for the connect, and 10 s for the rest).
Exchanged exchange(const Target& target, std::chrono::milliseconds delay, const std::string& request) {
  const auto connecting = Clock::now();
  const int fd = open_socket(target, false);
  Exchanged done;
  done.connect = Clock::now() - connecting;
  if (fd < 0) return done;
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::string& answer = done.answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    ::shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + 10s;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
      const auto got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  done.whole = Clock::now() - connecting;
  return done;
}

struct Rate {
  int answered = 0;
  int tries = 0;
  Clock::duration longest_connect{};
  int held_connects = 0;             // connects that took half a second or more: a SYN dropped and sent again
  Clock::duration longest_answer{};  // of those answered, from the connect on

  void count(const Exchanged& done, bool answered_as_expected) {
    ++tries;
    if (answered_as_expected) {
      ++answered;
      longest_answer = std::max(longest_answer, done.whole);
    }
    longest_connect = std::max(longest_connect, done.connect);
    if (done.connect >= 500ms) ++held_connects;
  }
};

// `connects`: also the longest connect among the tries, how many were held back, and the
// longest wait for an answer.
void print_rate(const char* socket, const char* what, const Rate& r, bool connects = false) {
  std::printf("  %-10s %-44s %4d of %4d answered (%.1f %%)", socket, what, r.answered, r.tries,
              100.0 * r.answered / std::max(1, r.tries));
  if (connects) {
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf(", longest connect %.0f ms, %d took 0.5 s or more, longest until answered %.0f ms",
                ms(r.longest_connect), r.held_connects, ms(r.longest_answer));
  }
  std::printf("\n");
}

// Beside the silent crowd each try waits a random 0 to 50 ms first. A try made right after the
// last one was answered comes just after the server has emptied its listen queue, so it would
// never meet the full queue that a browser coming at any moment meets.
void pause_if_silent(const Crowd& crowd) {
  static unsigned seed = 2024;
  if (!crowd.silent) return;
  seed = seed * 1103515245u + 12345u;
  std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 50000));
}

// Samples this process's CPU and memory across the phases of one socket's run.
class Phases {
 public:
  Phases() : start_(Clock::now()), last_(usage_now()), last_at_(start_) {}
  void mark(const char* name) {
    const Usage u = usage_now();
    const auto at = Clock::now();
    const double wall = std::chrono::duration<double>(at - last_at_).count();
    std::printf("    %-28s %6.1f s  CPU %5.1f %% of a core  RSS %6ld KiB\n", name,
                std::chrono::duration<double>(at - start_).count(), 100.0 * (u.cpu_seconds - last_.cpu_seconds) / wall,
                u.rss_kib);
    last_ = u;
    last_at_ = at;
  }

 private:
  Clock::time_point start_;
  Usage last_;
  Clock::time_point last_at_;
};

void run_loopback(int peers, int tries, std::chrono::seconds settle, Crowd crowd) {
  ovix::platform::SystemClock clock;
  std::atomic<int> completed{0};
  ovix::auth::LoopbackHooks hooks;
  hooks.attempt_is_current = [] { return true; };
  hooks.complete = [&](std::string_view, std::string_view) {
    ++completed;
    return ovix::ok_status();
  };
  auto server = ovix::auth::LoopbackServer::start(std::string(kState), clock, std::move(hooks));
  if (!server) {
    std::printf("loopback server: %s\n", server.error().c_str());
    return;
  }
  const Target target{(*server)->port(), {}};
  std::printf("sign-in server on 127.0.0.1:%u, %d peers\n", target.port, peers);
  Phases phases;
  const Flood flood = start_flood(target, peers, crowd);
  std::this_thread::sleep_for(settle);
  phases.mark("crowd settled");
  // A callback of an older attempt is read exactly as the browser's, and answered with the 400,
  // after which the server goes on: one server serves every try.
  const std::string probe = "GET /callback?code=c0de-0f-the-browser-1234&state=" + std::string(kOtherState) +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const auto delay : {0ms, 5ms, 20ms}) {
    Rate rate;
    for (int i = 0; i < tries; ++i) {
      pause_if_silent(crowd);
      const Exchanged done = exchange(target, delay, probe);
      rate.count(done, done.answer == ovix::auth::kLoopbackBadRequestReply);
    }
    const std::string what = "request written " + (delay.count() == 0 ? std::string("at once")
                                                                      : std::to_string(delay.count()) + " ms after");
    print_rate("sign-in", what.c_str(), rate, delay.count() == 0);
    phases.mark(("after " + std::to_string(delay.count()) + " ms tries").c_str());
  }
  const std::string callback = "GET /callback?code=c0de-0f-the-browser-1234&state=" + std::string(kState) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const bool signed_in = exchange(target, 20ms, callback).answer ==
                         ovix::auth::loopback_page_reply("200 OK", ovix::auth::kLoopbackSignedInPage);
  std::printf("  %-10s %-44s %s\n", "sign-in", "the attempt's own callback, 20 ms after",
              signed_in ? "signed in" : "LOST");
  stop_flood(flood);
  phases.mark("crowd gone");
}

void run_handover(int peers, int tries, std::chrono::seconds settle, Crowd crowd) {
  const fs::path dir = fs::temp_directory_path() / ("ovix-flood-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::atomic<int> handed{0};
  std::atomic<int> twice{0};
  std::set<std::string> links;  // only the socket's thread touches it
  {
    ovix::platform::gtk::SingleInstance running;
    auto started = running.start(std::string(kIdentifier), {"prog"}, "/", [&](std::vector<std::string> args, fs::path) {
      ++handed;
      if (args.size() == 2 && args[1].find("ovix://new/") == 0 && !links.insert(args[1]).second) ++twice;
    });
    if (!started || *started) {
      std::printf("hand-over socket: %s\n", started ? "another instance runs" : started.error().c_str());
      return;
    }
    const Target target{0, dir / (std::string(kIdentifier) + ".sock")};
    std::printf("hand-over socket %s, %d peers\n", target.path.c_str(), peers);
    Phases phases;
    const Flood flood = start_flood(target, peers, crowd);
    std::this_thread::sleep_for(settle);
    phases.mark("crowd settled");
    {
      // The program's own second start: connects, checks the peer, writes, waits for the answer,
      // and tries again on a new connection when one is closed unanswered. Each carries a link of
      // its own, so that one handed over twice would show.
      Rate rate;
      const int before = handed.load();
      for (int i = 0; i < tries; ++i) {
        ++rate.tries;
        // In a process of its own, as a real second start is, scheduled among the others afresh.
        const pid_t child = ::fork();
        if (child == 0) {
          ovix::platform::gtk::SingleInstance second;
          auto result = second.start(std::string(kIdentifier), {"prog", "ovix://new/" + std::to_string(i)}, "/", {});
          std::_Exit(result && *result ? 0 : 1);
        }
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
          ++rate.answered;
      }
      print_rate("hand-over", "a second start", rate);
      // The instance answers before it hands over: the last hand-over may still be on its way.
      for (int waited = 0; handed.load() - before < rate.answered && waited < 100; ++waited)
        std::this_thread::sleep_for(10ms);
      std::printf("  %-10s %-44s %d handed over, %d of them more than once\n", "hand-over",
                  "  what reached the program", handed.load() - before, twice.load());
      phases.mark("after second starts");
    }
    const std::string message = ovix::platform::encode_handover({{"prog", "ovix://new"}, "/"});
    for (const auto delay : {0ms, 5ms, 20ms}) {
      Rate rate;
      for (int i = 0; i < tries; ++i) {
        pause_if_silent(crowd);
        const Exchanged done = exchange(target, delay, message);
        rate.count(done, done.answer.rfind("ok", 0) == 0);
      }
      const std::string what = "message written " + (delay.count() == 0 ? std::string("at once")
                                                                        : std::to_string(delay.count()) + " ms after");
      print_rate("hand-over", what.c_str(), rate, delay.count() == 0);
      phases.mark(("after " + std::to_string(delay.count()) + " ms tries").c_str());
    }
    stop_flood(flood);
    phases.mark("crowd gone");
  }
  std::printf("  hand-overs that reached the program: %d\n", handed.load());
  fs::remove_all(dir);
}

constexpr Crowd kCrowds[] = {{true, 0ms}, {false, 0ms}, {false, 1000ms}, {false, 10000ms}, {false, 0ms, true}};
constexpr int kCrowdCount = static_cast<int>(std::size(kCrowds));

constexpr const char* kUsage =
    "usage: bench_socket_flood [--peers N] [--tries N] [--settle SECONDS] [--crowd K] [--busy N] [--help]";

struct Options {
  int peers = 1000;
  int tries = 100;
  int settle = 3;
  int only = -1;  // every crowd
  int busy = 0;
  bool help = false;
};

// Reads the command line; refuses an unknown option, a missing value, and a value that is not a
// whole number within the option's range.
ovix::Result<Options> parse_options(int argc, const char* const* argv) {
  Options options;
  struct Flag {
    const char* name;
    int* value;
    int least;
    int most;
  };
  const Flag flags[] = {{"--peers", &options.peers, 1, 10000},
                        {"--tries", &options.tries, 1, 100000},
                        {"--settle", &options.settle, 0, 3600},
                        {"--crowd", &options.only, 0, kCrowdCount - 1},
                        {"--busy", &options.busy, 0, 1024}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : flags) {
      if (arg == f.name) flag = &f;
    }
    if (flag == nullptr) return ovix::fail("unknown option " + std::string(arg));
    if (i + 1 == argc) return ovix::fail(std::string(arg) + " needs a value");
    const std::string_view text = argv[++i];
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < flag->least || value > flag->most) {
      return ovix::fail(std::string(arg) + " takes a whole number from " + std::to_string(flag->least) + " to " +
                        std::to_string(flag->most) + ", not '" + std::string(text) + "'");
    }
    *flag->value = value;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "bench_socket_flood: %s\n%s\n", options.error().c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const int peers = options->peers;
  const int tries = options->tries;
  const int settle = options->settle;
  const int only = options->only;
  const int busy = options->busy;
  ::signal(SIGPIPE, SIG_IGN);
  // The hand-over socket warns of every peer it refuses; the crowd would fill the screen.
  ovix::set_log_sink([](const ovix::LogRecord&) {});
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  std::vector<pid_t> spinners;
  for (int i = 0; i < busy; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile unsigned long spin = 0;
      for (;;) {
        const unsigned long next = spin + 1;
        spin = next;
      }
    }
    spinners.push_back(child);
  }
  if (busy > 0) std::printf("with %d processes spinning meanwhile\n", busy);
  for (int k = 0; k < kCrowdCount; ++k) {
    if (only >= 0 && k != only) continue;
    const Crowd& crowd = kCrowds[k];
    if (crowd.silent) {
      std::printf("== a silent crowd that opens connections as fast as it can and closes its oldest past %d\n", peers);
    } else {
      std::printf("== a crowd whose peers notice a close %s and connect again ",
                  crowd.watches ? "at once" : "when a write fails");
      if (crowd.pause.count() == 0) std::printf("at once\n");
      else std::printf("after %.1f to %.1f s\n", crowd.pause.count() / 2000.0, crowd.pause.count() * 1.5 / 1000.0);
    }
    run_loopback(peers, tries, std::chrono::seconds(settle), crowd);
    run_handover(peers, tries, std::chrono::seconds(settle), crowd);
  }
  for (const pid_t child : spinners) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return 0;
}
