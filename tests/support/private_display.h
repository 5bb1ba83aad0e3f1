#pragma once
// For tests that run the web engine inside the test process: a private X server and a throw-away
// home, so nothing reaches the user's display, files or session bus.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ovix::testing {

namespace detail {
inline pid_t& xvfb_pid() {
  static pid_t pid = -1;
  return pid;
}
inline void stop_xvfb() {
  if (xvfb_pid() > 0) {
    kill(xvfb_pid(), SIGTERM);
    waitpid(xvfb_pid(), nullptr, 0);
    xvfb_pid() = -1;
  }
}
inline std::filesystem::path& home() {
  static std::filesystem::path path;
  return path;
}
inline void remove_home() {
  std::error_code ignored;
  if (!home().empty()) std::filesystem::remove_all(home(), ignored);
}
}  // namespace detail

// Starts Xvfb on a display it picks itself (-displayfd) and points DISPLAY at it; the server ends
// with the test process, also when the test aborts. Returns an error text, empty on success.
inline std::string start_private_xvfb(const char* screen = "1280x800x24") {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    return "Xvfb did not start (is the xvfb package installed?)";
  }
  detail::xvfb_pid() = pid;
  std::atexit(detail::stop_xvfb);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return "";
}

// Points HOME and the XDG folders at a fresh folder removed at exit, and keeps the engine off the
// session and accessibility buses. Returns the folder, or an empty path when it cannot be made.
inline std::filesystem::path use_temporary_home(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  detail::home() = pattern;
  std::atexit(detail::remove_home);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    const std::filesystem::path dir = detail::home() / name;
    std::filesystem::create_directories(dir);
    setenv(name, dir.c_str(), 1);
  }
  // A bus started on demand would outlive the test.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (detail::home() / "no-bus").string()).c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The engine's helper processes may still be compiling shaders while the home goes away.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  return detail::home();
}

}  // namespace ovix::testing
