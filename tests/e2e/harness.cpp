/*
 * Builds an isolated desktop for end-to-end tests of the program and drives the program inside it.
 * The desktop has a private temporary root with its own home and XDG folders, an Xvfb display,
 * and, on request, monitors, a window manager, a compositor, an HTTPS test service, a private
 * session bus with recording desktop services or dunst. Every helper is a Child started through
 * spawn, which sends its output to a log under the root and kills it when the test process dies.
 * Session's constructor starts the helpers in dependency order and its destructor stops them.
 * Tests talk to the program by newline-delimited JSON over its control socket (request, eval,
 * wait_for) and read back what the helper scripts logged. All waiting is polling against
 * kHelperGuard, so only a hang fails, not slowness.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

extern char** environ;

namespace ovix::e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a helper (the display, the service, the bus, the program's control socket, an X
// client) may take to come up or to run: a guard against a hang only, long enough for a machine
// whose every core is busy.
constexpr auto kHelperGuard = 60s;

// The name joins the process id and a random number, e.g. ovix-e2e-4242-3011234567, so concurrent
// test processes and repeated sessions in one process each get their own folder.
fs::path make_root() {
  std::random_device rd;
  const auto dir = fs::temp_directory_path() / ("ovix-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

// Returns the next line from fd without its newline and keeps any bytes read past it in buffer, so
// every read on one descriptor must pass the same buffer. Throws when the deadline passes, or at
// end of stream or a read error.
std::string read_line(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffer.find('\n'); nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no answer in time");
    pollfd p{fd, POLLIN, 0};
    // The poll waits only for the time still left; a poll that times out or is interrupted loops
    // back to the deadline check, which then ends the wait.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const auto n = ::read(fd, chunk, sizeof chunk);
    // End of stream means the writer closed its end, e.g. Xvfb exiting before it wrote its display
    // number.
    if (n <= 0) throw std::runtime_error("the connection closed");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Every line of a file as JSON, skipping what does not parse (a line being written).
std::vector<Json> json_lines(const fs::path& file) {
  std::vector<Json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The third argument turns exceptions off, so a bad line yields a discarded value instead of
    // throwing.
    auto value = Json::parse(line, nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
  return out;
}

// A missing file reads as empty, which lets callers poll a log before its helper has created it.
std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a compositing manager holds the display's selection for its first screen.
bool compositing_manager_runs(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  // A display that cannot be opened counts as no manager, so a poll keeps waiting instead of
  // failing.
  if (!dpy) return false;
  const Atom selection = XInternAtom(dpy, "_NET_WM_CM_S0", False);
  const bool owned = XGetSelectionOwner(dpy, selection) != None;
  XCloseDisplay(dpy);
  return owned;
}

// Runs a command to its end with its output discarded: the result is its exit code, 128 plus the
// signal number, or -1 when it did not finish within kHelperGuard.
int run_quietly(const std::vector<std::string>& argv) {
  Child c = spawn(argv, {"PATH=/usr/local/bin:/usr/bin:/bin"}, "/dev/null");
  return c.wait(kHelperGuard).value_or(-1);
}

}  // namespace

std::optional<int> loopback_service_port() {
  static const std::regex pattern(R"(https://localhost:(\d+))");
  std::smatch m;
  const std::string origin = OVIX_E2E_ORIGIN;
  if (!std::regex_match(origin, m, pattern)) return std::nullopt;
  return std::stoi(m[1].str());
}

// Polls waitpid without blocking every 20 ms until the child is reaped or the timeout passes; a 0
// ms timeout makes one check, which callers use to ask whether a helper has already died. Reaping
// sets pid to -1, so afterwards wait returns nullopt and stop, pause and resume do nothing.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      pid = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A death by signal maps to 128 plus the signal, as shells report it: SIGKILL (9) gives 137.
      return 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// Escalates from SIGTERM to SIGKILL when the child has not exited within 15 s, so even a hung
// child is reaped within about 18 s.
void Child::stop() {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);  // one the test paused hears it too
  // The program's orderly shutdown runs first, and under the sanitizers its leak check after it.
  if (!wait(15s)) {
    ::kill(pid, SIGKILL);
    (void)wait(3s);
  }
}

// SIGSTOP takes effect asynchronously, so after sending it this rereads every thread's state from
// /proc until each shows stopped (T) or traced (t), for up to 10 s. It returns false when the
// signal cannot be sent, the task folder cannot be read or the deadline passes.
bool Child::pause() {
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    bool all_stopped = true;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
      std::ifstream in(task.path() / "stat");
      const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // "tid (comm) state ...": the name may hold spaces and parentheses.
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;  // gone meanwhile
      // The state is the second character after the last ')': in "12 (a) b) S 1", rfind finds the
      // second ')' and stat[close + 2] is 'S'.
      const char state = stat[close + 2];
      all_stopped = all_stopped && (state == 'T' || state == 't');
    }
    // An unreadable task folder, as for a process that has exited, makes the pause fail.
    if (ec) return false;
    if (all_stopped) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

void Child::resume() {
  if (pid > 0) ::kill(pid, SIGCONT);
}

namespace {

// The inodes of the sockets a process holds.
std::set<std::uint32_t> socket_inodes(pid_t pid) {
  // A socket's fd links to "socket:[INODE]"; the digits between the 8-character prefix and the
  // bracket are the inode, e.g. "socket:[48213]" gives 48213. A link that cannot be read gives an
  // empty target and is skipped.
  std::set<std::uint32_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    const auto target = fs::read_symlink(entry.path(), ec).string();
    if (target.starts_with("socket:[") && target.ends_with("]")) {
      found.insert(static_cast<std::uint32_t>(std::stoul(target.substr(8, target.size() - 9))));
    }
  }
  return found;
}

}  // namespace

// True when one of the child's own sockets is a Unix socket in state kEstablished that has no peer
// inode yet and has bytes in its write queue: the child has connected and written, and the
// listener has not accepted. Any failure of the socket dump gives false.
bool Child::has_message_waiting_to_be_accepted() const {
  const auto inodes = socket_inodes(pid);
  if (inodes.empty()) return false;
  // The kernel's socket table, through its diagnostics interface: for each Unix socket its state,
  // the inode of its peer (0 while the peer's end is still in a listener's queue) and the bytes
  // it has written that the other end has not read.
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  // Every state bit is set, so all sockets are dumped and the state is filtered below.
  ask.request.udiag_states = ~0u;
  // Asks for the peer inode and the queue lengths as attributes after each socket's fixed message.
  ask.request.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
  if (::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    ::close(fd);
    return false;
  }
  constexpr std::uint8_t kEstablished = 1;
  // Netlink messages and their attributes start on 4-byte boundaries: a length of 13 is padded to
  // 16 before the next one.
  const auto align = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
  bool found = false;
  std::vector<char> buffer(1 << 16);
  // A dump may span several datagrams; reading goes on until NLMSG_DONE or NLMSG_ERROR, and stops
  // after 5 s without data or on a read error, keeping what was found.
  for (bool done = false; !done;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<std::size_t>(got);) {
      nlmsghdr header{};
      std::memcpy(&header, buffer.data() + at, sizeof header);
      // A length shorter than the header, or one reaching past the bytes received, ends the parse
      // of this datagram so nothing is read beyond what recv filled.
      if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > static_cast<std::size_t>(got)) break;
      if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const std::size_t body = at + align(sizeof header);
      unix_diag_msg socket{};
      // Fields are copied out rather than cast, because the offsets into the buffer carry no
      // alignment for these structs.
      std::memcpy(&socket, buffer.data() + body, sizeof socket);
      std::uint32_t peer = 0;
      unix_diag_rqlen queues{};
      // Each attribute is a 2-byte length (its 4-byte header included), a 2-byte type, then its
      // payload; a length under 4 ends the walk because it could never advance.
      for (std::size_t a = body + align(sizeof socket); a + 4 <= at + header.nlmsg_len;) {
        std::uint16_t length = 0, type = 0;
        std::memcpy(&length, buffer.data() + a, 2);
        std::memcpy(&type, buffer.data() + a + 2, 2);
        if (length < 4) break;
        if (type == UNIX_DIAG_PEER && length >= 4 + sizeof peer) std::memcpy(&peer, buffer.data() + a + 4, sizeof peer);
        if (type == UNIX_DIAG_RQLEN && length >= 4 + sizeof queues) {
          std::memcpy(&queues, buffer.data() + a + 4, sizeof queues);
        }
        a += align(length);
      }
      // peer stays 0 both when the kernel reports 0 and when no peer attribute came.
      if (inodes.contains(socket.udiag_ino) && socket.udiag_state == kEstablished && peer == 0 &&
          queues.udiag_wqueue > 0) {
        found = true;
      }
      at += align(header.nlmsg_len);
    }
  }
  ::close(fd);
  return found;
}

// Forks and execs argv with exactly env as its environment, stdin from /dev/null and stdout and
// stderr appended to log. The pointer arrays are built before the fork, so the child makes only
// system calls before exec. A failed fork leaves pid at -1, which every Child method treats as no
// process; a child that cannot open its files or exec exits with 127.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            int keep_fd) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    // Whatever ends the test (a time-out's SIGKILL included) ends what it started.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl, the death signal was never armed; the parent pid then
    // differs and the child ends itself.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    (void)keep_fd;  // not close-on-exec: the child inherits it
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return c;
}

// Order matters: the display comes first because every X helper needs it, then monitors, window
// manager and compositor, the service with its certificate, the browser and opener scripts, the
// bus and the test's hook. The program starts last, as its environment names all of these. Any
// step that fails throws out of the constructor.
Session::Session(Options options) : options_(options), root_(make_root()) {
  // Private HOME and XDG folders keep the program's settings, caches and sockets apart from the
  // user's and from other tests; run gets mode 0700 as a runtime folder.
  for (const char* sub : {"home", "config", "data", "state", "cache", "run"}) fs::create_directories(root_ / sub);
  ::chmod((root_ / "run").c_str(), 0700);

  // A display of our own: Xvfb picks a free number and tells us which.
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // -displayfd makes Xvfb write the display number it chose, and a newline, to that descriptor
  // once the server is ready, so reading the line also waits for readiness.
  xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", options_.screen, "-nolisten", "tcp"},
                {"PATH=/usr/local/bin:/usr/bin:/bin"}, root_ / "xvfb.log", fds[1]);
  ::close(fds[1]);
  std::string number_buffer;
  try {
    display_ = ":" + read_line(fds[0], number_buffer, kHelperGuard);
  } catch (...) {
    ::close(fds[0]);
    throw std::runtime_error("Xvfb did not start");
  }
  ::close(fds[0]);

  if (!options_.monitors.empty()) {
    std::vector<std::string> argv = {"python3", OVIX_E2E_MONITORS_SCRIPT};
    argv.insert(argv.end(), options_.monitors.begin(), options_.monitors.end());
    const auto log = root_ / "monitors.log";
    monitors_ = spawn(argv, {"PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=" + display_}, log);
    const auto deadline = std::chrono::steady_clock::now() + kHelperGuard;
    // The monitor script is ready once its log holds "ready"; the check after the loop decides, so
    // a "ready" written just at the deadline still counts.
    while (std::chrono::steady_clock::now() < deadline && file_text(log).find("ready") == std::string::npos) {
      std::this_thread::sleep_for(20ms);
    }
    if (file_text(log).find("ready") == std::string::npos) throw std::runtime_error("the monitors were not made");
  }
  if (options_.window_manager) {
    window_manager_ = spawn({"openbox", "--sm-disable"},
                            {"PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=" + display_,
                             "HOME=" + (root_ / "home").string(), "XDG_CONFIG_HOME=" + (root_ / "config").string()},
                            root_ / "openbox.log");
    // Running once it announces itself on the root window: a test that needs real stacking and
    // focus means nothing without it.
    if (!eventually([&] {
          return x_client({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        })) {
      throw std::runtime_error("the window manager did not start");
    }
  }

  if (options_.compositor) start_compositor();

  if (options_.with_service) {
    auto port = loopback_service_port();
    if (!port) throw std::runtime_error("this build talks to a real service");
    service_port_ = *port;
    const auto cert = root_ / "cert.pem", key = root_ / "key.pem";
    // A throw-away certificate that only this test's program trusts.
    if (run_quietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                     "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key.string(), "-out",
                     cert.string()}) != 0) {
      throw std::runtime_error("openssl could not make a certificate");
    }
    std::vector<std::string> service_argv = {
        "python3", OVIX_E2E_SERVICE_SCRIPT, "--port", std::to_string(service_port_),
        "--cert",  cert.string(),           "--key",  key.string()};
    service_argv.insert(service_argv.end(), options_.service_args.begin(), options_.service_args.end());
    service_ = spawn(service_argv, {"PATH=/usr/local/bin:/usr/bin:/bin"}, root_ / "service.log");
    // Ready once it accepts connections.
    const auto deadline = std::chrono::steady_clock::now() + kHelperGuard;
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(service_port_));
      addr.sin_addr.s_addr = htonl(0x7f000001);
      up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (!up) std::this_thread::sleep_for(50ms);
    }
    if (!up) throw std::runtime_error("the test service did not start");
  }
  // The browser script is always installed, so links the program opens are logged instead of
  // reaching a real browser.
  install_browser_stand_in();
  if (options_.with_opener_stand_in) install_opener_stand_in();
  // An empty bin folder, which program_env makes the whole PATH, so no xdg-open or other tool can
  // be found.
  if (options_.without_opener) fs::create_directories(root_ / "bin");
  if (options_.with_session_bus) start_session_bus();
  // Lets a test change files under the root or start more helpers after all the rest and before
  // the program starts.
  if (options_.before_program) options_.before_program(*this);
  program_ = start_program();
  connect_control();
}

// Writes a shell script that appends its first argument as one line to browser.log and then runs
// the test's extra script text, and registers it through a desktop file and mimeapps.list under
// the private XDG folders as the default for http and https links.
void Session::install_browser_stand_in() {
  const auto script = root_ / "browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root_ / "browser.log").string() << "'\n"
                        << options_.browser_script;
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(root_ / "data" / "applications");
  // %u passes the link as the script's $1, which is what it logs.
  std::ofstream(root_ / "data" / "applications" / "ovix-e2e-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
  std::ofstream(root_ / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=ovix-e2e-browser.desktop\n"
         "x-scheme-handler/https=ovix-e2e-browser.desktop\n";
}

namespace {

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// One entry per line the script appended, in order, empty lines skipped; a missing log gives an
// empty list.
std::vector<std::string> Session::opened_in_browser() const {
  std::vector<std::string> out;
  std::istringstream lines(read_file(root_ / "browser.log"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string Session::service_log() const { return read_file(root_ / "service.log"); }
std::string Session::program_log() const { return read_file(root_ / "program.log"); }

// Scans every numeric /proc entry for processes whose command name is "WebKitWebProces" and whose
// parent is the program, giving their pids in ascending order. Only direct children count, and
// after the program is reaped its pid is -1 and nothing matches; a process that exits mid-scan
// reads as an empty stat and is skipped.
std::vector<pid_t> Session::web_processes() const {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the name is cut to 15 characters by the kernel.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (stat.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    // After ')' come the state letter and the parent pid: " S 4242 ..." gives state "S" and parent
    // 4242.
    rest >> state >> parent;
    if (parent == program_.pid) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Gives the first .sock file in the runtime folder whose name lacks "-pages-", or an empty path
// while none exists, so callers can poll it; if several match, which one comes first is
// unspecified.
fs::path Session::handover_socket() const {
  for (const auto& entry : fs::directory_iterator(root_ / "run")) {
    const auto name = entry.path().filename().string();
    if (name.ends_with(".sock") && name.find("-pages-") == std::string::npos) return entry.path();
  }
  return {};
}

void Session::install_opener_stand_in() {
  fs::create_directories(root_ / "bin");
  const auto script = root_ / "bin" / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\n"
                           "/usr/bin/python3 -c 'import json, sys; "
                           "open(sys.argv[1], \"a\").write(json.dumps(sys.argv[2:]) + \"\\n\")' '"
                        << (root_ / "opener.log").string() << "' \"$@\"\n"
                        << options_.opener_script << "\n";
  fs::permissions(script, fs::perms::owner_all);
}

std::vector<Json> Session::opener_calls() const { return json_lines(root_ / "opener.log"); }
// bus.log is the file the desktop services script is given with --record.
std::vector<Json> Session::bus_calls() const { return json_lines(root_ / "bus.log"); }

// Writes a session-type bus configuration that listens on a socket inside folder, lets anyone
// send, eavesdrop and own names, and activates services from service_dir when that is not empty.
// It then runs dbus-daemon in the foreground and treats the address it prints as the sign that it
// is ready. If no address comes, the daemon is stopped before the throw.
PrivateBus start_private_bus(const fs::path& folder, const fs::path& service_dir) {
  const auto config = folder / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << (folder / "bus").string() << "</listen><auth>EXTERNAL</auth>"
                        << (service_dir.empty() ? "" : "<servicedir>" + service_dir.string() + "</servicedir>")
                        << "<policy context=\"default\"><allow send_destination=\"*\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  PrivateBus bus;
  bus.daemon = spawn(
      {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=" + std::to_string(fds[1])},
      {"PATH=/usr/local/bin:/usr/bin:/bin"}, folder / "bus-daemon.log", fds[1]);
  ::close(fds[1]);
  std::string buffer;
  try {
    bus.address = read_line(fds[0], buffer, kHelperGuard);
  } catch (...) {
    ::close(fds[0]);
    bus.daemon.stop();
    throw std::runtime_error("the session bus did not start");
  }
  ::close(fds[0]);
  return bus;
}

// Starts the bus, then the desktop services script, which records calls to bus.log and is waited
// for through the file named by --ready. The wait fails early when the script exits, since
// wait(0ms) then returns its code. Unless the notifier is StandIn, the script is told to leave
// notifications out, and with Dunst, dunst takes them instead.
void Session::start_session_bus() {
  auto bus = start_private_bus(root_);
  bus_ = bus.daemon;
  bus_address_ = bus.address;
  const auto ready = root_ / "bus.ready";
  std::vector<std::string> stand_ins = {"/usr/bin/python3", OVIX_E2E_DESKTOP_SERVICES_SCRIPT,
                                        "--record",         (root_ / "bus.log").string(),
                                        "--ready",          ready.string()};
  if (options_.notifier != Options::Notifier::StandIn) stand_ins.push_back("--without-notifications");
  bus_services_ = spawn(stand_ins, {"PATH=/usr/local/bin:/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus_address_},
                        root_ / "bus-services.log");
  const auto deadline = std::chrono::steady_clock::now() + kHelperGuard;
  while (!fs::exists(ready)) {
    if (std::chrono::steady_clock::now() >= deadline || bus_services_.wait(0ms)) {
      throw std::runtime_error("the desktop service stand-ins did not start");
    }
    std::this_thread::sleep_for(20ms);
  }
  if (options_.notifier == Options::Notifier::Dunst) start_dunst();
}

namespace {

// A connection of the test's own to the private bus; null when there is none.
GDBusConnection* connect_to_bus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Calls a method and gives its reply, or null (a failure of the call is the test's to see).
GVariant* call_on_bus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                      const char* method, GVariant* parameters) {
  return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                     static_cast<int>(std::chrono::milliseconds(kHelperGuard).count()), nullptr,
                                     nullptr);
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = call_on_bus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new("(s)", name));
  // A failed call counts as not owned, so a caller's poll keeps trying.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Maps the scalar types the history holds to JSON; any other type becomes its printed GVariant
// text, e.g. a double 1.5 becomes the string "1.5".
Json json_of(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  gchar* printed = g_variant_print(value, TRUE);
  Json text = printed;
  g_free(printed);
  return text;
}

}  // namespace

void Session::start_dunst() {
  // Only what the test writes here is read: the path given, and no drop-in folders beside the
  // system's or the user's configuration.
  const auto config = root_ / "dunstrc";
  std::ofstream(config) << "[global]\n"
                           "    format = \"%s\\n%b\"\n"
                           "    markup = full\n"
                           "    enable_recursive_icon_lookup = false\n"
                           "    icon_path = "
                        << (root_ / "data" / "icons" / "hicolor" / "32x32" / "apps").string()
                        << "\n"
                           // The history has no field for the desktop entry a notification named:
                           // a rule that matches it writes it into one that it has.
                           "[program-entry]\n"
                           "    desktop_entry = ovix-desktop\n"
                           "    set_category = \"desktop entry ovix-desktop\"\n";
  dunst_ = spawn({"dunst", "-config", config.string()},
                 {"PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=" + display_,
                  "DBUS_SESSION_BUS_ADDRESS=" + bus_address_, "HOME=" + (root_ / "home").string(),
                  "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_CONFIG_DIRS=" + (root_ / "config").string(),
                  "XDG_DATA_HOME=" + (root_ / "data").string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string()},
                 root_ / "dunst.log");
  GDBusConnection* bus = connect_to_bus(bus_address_);
  if (!bus) throw std::runtime_error("cannot reach the private bus");
  // Polling stops either when the name has an owner or when dunst exits; the check after it tells
  // the two apart, and on failure dunst's log goes into the error.
  const bool up = eventually([&] { return name_has_owner(bus, "org.freedesktop.Notifications") || dunst_.wait(0ms); },
                             kHelperGuard);
  const bool owned = up && name_has_owner(bus, "org.freedesktop.Notifications");
  g_object_unref(bus);
  if (!owned) throw std::runtime_error("dunst did not start: " + file_text(root_ / "dunst.log"));
}

// Closes all notifications first and only then lists the history, through dunst's own interface.
// The entries come back sorted by ascending id; an entry without an id sorts as 0.
std::vector<Json> Session::dunst_history() {
  GDBusConnection* bus = connect_to_bus(bus_address_);
  if (!bus) throw std::runtime_error("cannot reach the private bus");
  const char* name = "org.freedesktop.Notifications";
  const char* path = "/org/freedesktop/Notifications";
  const char* own = "org.dunstproject.cmd0";
  GVariant* closed = call_on_bus(bus, name, path, own, "NotificationCloseAll", nullptr);
  GVariant* listed = closed ? call_on_bus(bus, name, path, own, "NotificationListHistory", nullptr) : nullptr;
  g_object_unref(bus);
  if (closed) g_variant_unref(closed);
  if (!listed) throw std::runtime_error("dunst did not give its history");
  std::vector<Json> history;
  GVariantIter* entries = nullptr;
  g_variant_get(listed, "(aa{sv})", &entries);
  GVariantIter* fields = nullptr;
  while (g_variant_iter_next(entries, "a{sv}", &fields)) {
    Json entry = Json::object();
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows the key from the iterator, so it is not freed; the value is a new reference,
    // released after conversion.
    while (g_variant_iter_next(fields, "{&sv}", &key, &value)) {
      entry[key] = json_of(value);
      g_variant_unref(value);
    }
    g_variant_iter_free(fields);
    history.push_back(std::move(entry));
  }
  g_variant_iter_free(entries);
  g_variant_unref(listed);
  std::sort(history.begin(), history.end(),
            [](const Json& a, const Json& b) { return a.value("id", 0) < b.value("id", 0); });
  return history;
}

// Closes the control socket and stops the program first so its sanitizer reports are in the log
// before it is read. The helpers are then stopped, dunst and the bus before the display. The root
// is kept when the test has failed, so its logs can still be read.
Session::~Session() {
  if (control_fd_ >= 0) ::close(control_fd_);
  program_.stop();
  // In a sanitizer build every report of the program (its second starts included) fails the test,
  // leaks too: the leaks of the system's own libraries are suppressed before they are reported.
  const std::string log = program_log();
  for (const char* report :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "SUMMARY: UndefinedBehaviorSanitizer"}) {
    if (const auto at = log.find(report); at != std::string::npos) {
      // The excerpt begins up to 2000 characters before the report, for context, and runs for
      // 12000 characters.
      ADD_FAILURE() << "the program's sanitizer report:\n" << log.substr(at > 2000 ? at - 2000 : 0, 12000);
      break;
    }
  }
  dunst_.stop();
  bus_services_.stop();
  bus_.stop();
  service_.stop();
  compositor_.stop();
  window_manager_.stop();
  monitors_.stop();
  xvfb_.stop();
  std::error_code ec;
  if (!::testing::Test::HasFailure()) fs::remove_all(root_, ec);
}

// The environment starts empty: PATH, DISPLAY, the private HOME and XDG folders, the control
// socket path and the page script, then the optional certificate, bus and sanitizer settings, and
// last the test's own entries.
std::vector<std::string> Session::program_env() const {
  // Records when each document began (the machine's clock, as the engine's timings) and every CSP
  // violation from the first moment of every page.
  static const char* recorder =
      "window.__e2eDocumentStart = Date.now();"
      "window.__e2eViolations = [];"
      "document.addEventListener('securitypolicyviolation', (e) => "
      "window.__e2eViolations.push(e.violatedDirective + ' ' + e.blockedURI), true);";
  const std::string path = "/usr/local/bin:/usr/bin:/bin";
  const std::string bin = (root_ / "bin").string();
  std::vector<std::string> env = {
      "PATH=" + (options_.without_opener         ? bin
                 : options_.with_opener_stand_in ? bin + ":" + path
                                                 : path),
      "DISPLAY=" + display_,
      "HOME=" + (root_ / "home").string(),
      "XDG_CONFIG_HOME=" + (root_ / "config").string(),
      "XDG_DATA_HOME=" + (root_ / "data").string(),
      "XDG_STATE_HOME=" + (root_ / "state").string(),
      "XDG_CACHE_HOME=" + (root_ / "cache").string(),
      "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
      "OVIX_E2E_CONTROL=" + (root_ / "control.sock").string(),
      std::string("OVIX_E2E_PAGE_SCRIPT=") + recorder,
  };
  if (options_.with_service) env.push_back("OVIX_E2E_TRUST_CERT=" + (root_ / "cert.pem").string());
  if (options_.with_session_bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
  // A sanitizer build's settings reach the program as they reach the tests.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // Only settings that are present and not empty are passed on.
    if (const char* value = std::getenv(name); value && *value) env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), options_.program_env.begin(), options_.program_env.end());
  return env;
}

// Starts an instance with the session's environment plus extra arguments, logging to program.log.
// Tests may call it again for a second instance, whose output shares that log and so is checked by
// the destructor too.
Child Session::start_program(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {OVIX_E2E_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, program_env(), root_ / "program.log");
}

// Retries every 50 ms until the program listens on control.sock. Between attempts it checks
// whether the program has exited, so a crash at start fails at once with its exit code instead of
// after the whole guard.
void Session::connect_control() {
  const auto path = root_ / "control.sock";
  const auto deadline = std::chrono::steady_clock::now() + kHelperGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      control_fd_ = fd;
      return;
    }
    ::close(fd);
    if (auto code = program_.wait(0ms))
      throw std::runtime_error("the program ended early with " + std::to_string(*code));
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the program's control socket did not appear");
}

// One JSON object per line each way, answers read in order from the shared buffer, so one request
// must be answered before the next is sent. MSG_NOSIGNAL makes a closed socket fail the send
// instead of raising SIGPIPE in the test.
Json Session::request(const Json& req) {
  const std::string line = req.dump() + "\n";
  if (::send(control_fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot send to the program");
  }
  return Json::parse(read_line(control_fd_, buffer_, 25s));
}

Json Session::eval(const std::string& label, const std::string& js) {
  auto answer = request({{"op", "eval"}, {"label", label}, {"js", js}});
  // An answer without ok set to true throws with the program's error text, or an empty one.
  if (!answer.value("ok", false)) throw std::runtime_error("eval failed: " + answer.value("error", std::string()));
  return answer["value"];
}

Json Session::eval_async(const std::string& label, const std::string& promise_js, std::chrono::milliseconds timeout) {
  eval(label,
       "(window.__e2eSlot = { done: false }, Promise.resolve().then(() => (" + promise_js +
           ")).then((v) => { window.__e2eSlot = { done: true, ok: true, value: v === undefined ? null : v }; }, "
           "(e) => { window.__e2eSlot = { done: true, ok: false, error: (e && e.message !== undefined) ? e.message : "
           "String(e) }; }), true)");
  if (!wait_for(label, "window.__e2eSlot && window.__e2eSlot.done", timeout))
    return Json{{"ok", false}, {"error", "timeout"}};
  return eval(label, "window.__e2eSlot");
}

// done is called at once, then every 50 ms, and once more after the last sleep passes the
// deadline, so even a zero timeout calls it once.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

bool Session::wait_for(const std::string& label, const std::string& js, std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        try {
          // !! turns any truthy value into true, so non-boolean expressions compare correctly with
          // Json(true).
          return eval(label, "!!(" + js + ")") == Json(true);
        } catch (const std::exception&) {
          return false;  // the page may be between documents
        }
      },
      timeout);
}

// Appends an empty iframe with the given id to the page's body and waits until its document is
// complete. The id is placed inside single quotes in the script, so it must not contain one.
bool Session::add_blank_frame(const std::string& label, const std::string& id) {
  const std::string frame = "document.getElementById('" + id + "')";
  if (eval(label, "(() => { const f = document.createElement('iframe'); f.id = '" + id +
                      "'; document.body.appendChild(f); return true; })()") != Json(true)) {
    return false;
  }
  return wait_for(label, frame + ".contentWindow.document.readyState === 'complete'");
}

Json Session::windows() {
  auto answer = request({{"op", "windows"}});
  return answer["value"];
}

std::optional<Json> Session::window(const std::string& label) {
  for (const auto& w : windows()) {
    // A window without a label field compares as an empty string.
    if (w.value("label", "") == label) return w;
  }
  return std::nullopt;
}

// Runs an X client against the private display and returns its output. A process-wide counter
// gives each call its own file, which is removed after reading. A client that does not end within
// kHelperGuard yields the output it has written so far.
std::string Session::x_client(const std::vector<std::string>& argv) {
  static std::atomic<int> counter{0};
  const auto out = root_ / ("x-client-" + std::to_string(counter++) + ".out");
  Child c = spawn(argv, {"PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=" + display_}, out);
  (void)c.wait(kHelperGuard);
  std::string text = file_text(out);
  fs::remove(out);
  return text;
}

void Session::start_compositor() {
  compositor_ =
      spawn({"xcompmgr"}, {"PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=" + display_}, root_ / "xcompmgr.log");
  // Ready once the compositing selection has an owner.
  if (!eventually([&] { return compositing_manager_runs(display_); }, kHelperGuard)) {
    throw std::runtime_error("the compositing manager did not start");
  }
}

void Session::stop_compositor() {
  compositor_.stop();
  // Waits until the selection is released, so that once this returns the display is no longer
  // composited.
  if (!eventually([&] { return !compositing_manager_runs(display_); }, kHelperGuard)) {
    throw std::runtime_error("the compositing manager did not stop");
  }
}

}  // namespace ovix::e2e
