#pragma once
// Drives the real program under a private Xvfb: each test gets its own display, home, runtime
// folder and control socket, and everything it started is stopped at the end.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix::e2e {

// Keys stay in the order the page gave them, so a comparison with a literal checks that order too.
using Json = nlohmann::ordered_json;

struct Child {
  pid_t pid = -1;
  // Waits up to `timeout` for the process to end; its exit code, or none.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void stop();  // SIGTERM, then SIGKILL
  // Holds the process as a machine too busy to run it would (SIGSTOP) and waits until each of its
  // threads has stopped; false when they did not. Connections made to its sockets meanwhile wait
  // there, to be taken together once it runs again.
  bool pause();
  void resume();  // SIGCONT
  // Whether the process has written to a Unix socket connection that the listening end has not
  // accepted yet: its message waits in that listener's queue, unread.
  bool has_message_waiting_to_be_accepted() const;
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::filesystem::path& log,
            int keep_fd = -1);

// A message bus of the test's own, its files in `folder`: anyone may own any name, and it starts
// none of the machine's services; those of `service_dir`, when given, are the only ones it may.
struct PrivateBus {
  Child daemon;
  std::string address;
};
PrivateBus start_private_bus(const std::filesystem::path& folder, const std::filesystem::path& service_dir = {});

// Polls until `done` holds; false on time-out (a guard against a hang only: a test that gets false
// fails).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

class Session {
 public:
  struct Options {
    bool with_service = false;  // the loopback service and trust for its certificate
    // An `xdg-open` first on the program's PATH that records its arguments (see opener_calls).
    bool with_opener_stand_in = false;
    // Shell lines that stand-in runs once it has recorded its arguments: how it ends ("exit 3",
    // "sleep 30"). Empty: it ends with status 0.
    std::string opener_script;
    // The program's PATH holds only an empty folder, as where the desktop's opener is not
    // installed: links go to the toolkit's own default handler (the browser stand-in).
    bool without_opener = false;
    // A private session bus with stand-ins for the desktop's notification service and file
    // manager that record every call (see bus_calls).
    bool with_session_bus = false;
    // Who serves notifications on that bus: the recording stand-in; dunst, a notification service
    // of light desktops, on the test's display with a configuration of the test's own (it shows
    // "title", a new line and the body, and finds icons among those installed in the test's data
    // folder; see dunst_history); or nobody.
    enum class Notifier { StandIn, Dunst, Nobody };
    Notifier notifier = Notifier::StandIn;
    std::string screen = "1280x800x24";
    // "NAME:WxH+X+Y" each, the first one primary: the screen split into monitors.
    std::vector<std::string> monitors;
    bool window_manager = false;           // a light window manager, for real stacking and focus
    bool compositor = false;               // a compositing manager (xcompmgr) from the start
    std::vector<std::string> program_env;  // more of the program's environment ("NAME=value")
    // Shell lines the browser stand-in runs after it has recorded the URL it was given ("$1"), to
    // play a user in the browser. Empty: it only records.
    std::string browser_script;
    std::vector<std::string> service_args;  // more arguments of the stand-in service
    // Runs once the display (and the service) are up and before the program starts: files the
    // program finds at start, other X clients that were there first.
    std::function<void(Session&)> before_program;
  };

  explicit Session(Options options);
  ~Session();

  // The program's own start, its environment, and a second start with other arguments.
  Child start_program(const std::vector<std::string>& args = {});
  std::vector<std::string> program_env() const;
  const std::filesystem::path& root() const { return root_; }
  const std::string& display() const { return display_; }
  int service_port() const { return service_port_; }
  // The private session bus of a session started with `with_session_bus`.
  const std::string& bus_address() const { return bus_address_; }

  // Control socket requests; fail the test on transport errors.
  Json request(const Json& req);
  Json eval(const std::string& label, const std::string& js);
  // Runs a promise-valued expression and waits for it: {"ok":true,"value":...} or {"ok":false,"error":...}.
  Json eval_async(const std::string& label, const std::string& promise_js,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Polls until the expression is true; false on time-out (a guard against a hang only).
  bool wait_for(const std::string& label, const std::string& js,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Adds an empty same-origin frame with this id to the window's page and waits until it has
  // loaded; false when it never did.
  bool add_blank_frame(const std::string& label, const std::string& id);
  Json windows();
  std::optional<Json> window(const std::string& label);

  Child& program() { return program_; }

  // What the program handed to the browser stand-in (the desktop's default handler of http and
  // https links in this session), one URL per entry.
  std::vector<std::string> opened_in_browser() const;
  // The stand-in service's request log ("GET /path" lines) and the program's own output.
  std::string service_log() const;
  std::string program_log() const;
  // The engine's page processes of the running program (its children that run web pages).
  std::vector<pid_t> web_processes() const;
  // The path of the running instance's hand-over socket.
  std::filesystem::path handover_socket() const;
  // The arguments of every run of the `xdg-open` stand-in, one JSON array each, in order.
  std::vector<Json> opener_calls() const;
  // Every call the bus stand-ins received, one JSON object each ("service", "method" and the
  // arguments by name), in order.
  std::vector<Json> bus_calls() const;
  // dunst's own record, oldest first: every notification it took, each as the fields of its
  // history ("summary", "body", "message": the markup it drew, "appname", "icon_path",
  // "category"...). The notifications it shows are closed first, which puts them there.
  std::vector<Json> dunst_history();
  // Starts dunst as `notifier` Dunst does, once nobody else serves notifications on the bus.
  void start_dunst();
  Child& dunst() { return dunst_; }
  // The stand-ins of a session with a bus: stopped, they leave their names to nobody.
  Child& bus_stand_ins() { return bus_services_; }
  // Runs an X client (xdotool, xprop, ...) on the test's display; its standard output.
  std::string x_client(const std::vector<std::string>& argv);
  // Starts the compositing manager on the display, or stops it; each returns once the display's
  // compositing-manager selection has its owner, or has none again.
  void start_compositor();
  void stop_compositor();

 private:
  void connect_control();
  void install_browser_stand_in();
  void install_opener_stand_in();
  void start_session_bus();

  Options options_;
  std::filesystem::path root_;
  std::string display_;
  Child xvfb_;
  Child service_;
  Child monitors_;
  Child window_manager_;
  Child compositor_;
  Child program_;
  Child bus_;
  Child bus_services_;
  Child dunst_;
  std::string bus_address_;
  int service_port_ = 0;
  int control_fd_ = -1;
  std::string buffer_;
};

// "https://localhost:PORT" of this build, or none when the build talks to a real service.
std::optional<int> loopback_service_port();

}  // namespace ovix::e2e
