#pragma once
// The operating system as the program sees it. Two implementations: `sim/` (in memory, driven by
// tests) and `gtk/` (GTK 3, WebKitGTK 4.1 and X11).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/commands.h"
#include "platform/event_loop.h"
#include "platform/events.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/random.h"
#include "platform/screen.h"
#include "platform/shortcuts.h"
#include "platform/single_instance.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace ovix::platform {

// The facilities the backend starts when the program registers them, by kind; the rest of the
// platform (windows, tray, opener, notifications, shortcuts, stores...) is always there.
enum class Facility {
  SingleInstance,
  DeepLink,
  Autostart,
  WindowState,
  Log,
};

// Settings the backend reads, one typed record per facility that has any.
struct WindowStateSettings {
  std::vector<std::string> denylist;             // labels whose size and position are never remembered
  std::string file_name = ".window-state.json";  // a plain name in the data folder
};
struct LogSettings {
  std::uintmax_t max_file_size = 40000;  // bytes; the file starts afresh rather than pass it
};
// JSON for facilities whose settings the backend does not read.
using FacilitySettings = std::variant<json::Json, WindowStateSettings, LogSettings>;

struct FacilityRegistration {
  Facility kind;
  FacilitySettings settings = json::Json::object();
};

// One response of the built-in pages' asset server.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// Serves a path under the local page origin (path only: no query, no fragment).
using AssetServer = std::function<AssetResponse(const std::string& path)>;

// Everything the program hands the platform when it assembles the application.
struct AppWiring {
  std::string identifier;                        // names the data and log folders
  std::vector<FacilityRegistration> facilities;  // in registration order
  SecondInstanceHandler on_second_instance;
  std::vector<std::string> deep_link_schemes;
  // The icon every window of the program carries, where task switchers and panels show it.
  // None: the windows bring no icon of their own.
  std::optional<RgbaImage> window_icon;
  CommandSink commands;
  AssetServer assets;
  // The built-in pages' own scheme and host ("scheme://host/path"), served through `assets`.
  std::string page_scheme;
  std::string page_host;
  // Whether the page of window `label`, now showing a document of `origin`, hears events; asked
  // on the main thread each time an event is about to reach a page. Unset: no page hears any.
  std::function<bool(const std::string& label, const std::string& origin)> may_listen;
  // Runs once on the main thread when the program is about to leave, right after the loop has
  // stopped (the loop takes no posts any more, so anything still waiting on it fails at once)
  // and while every window still exists: background work of the program is stopped and joined
  // here. Nothing may reach the platform after `run` has returned.
  std::function<void()> shutdown;
  // Runs on the main thread when the session asks the program to end (its logout, an interrupt
  // or a hang-up): the program leaves as its own Quit does. Unset: the loop is asked to exit with 0.
  std::function<void()> on_quit_requested;
  // Runs once on the main thread when the loop is ready; a failure ends the process.
  std::function<Status()> setup;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual EventLoop& loop() = 0;
  virtual WindowShell& windows() = 0;
  virtual Events& events() = 0;
  virtual Tray& tray() = 0;
  virtual GlobalShortcuts& shortcuts() = 0;
  virtual Notifications& notifications() = 0;
  virtual Opener& opener() = 0;
  virtual Autostart& autostart() = 0;
  virtual DeepLinks& deep_links() = 0;
  virtual StoreFacility& stores() = 0;
  virtual Screen& screen() = 0;
  virtual Clock& clock() = 0;
  virtual RandomSource& random() = 0;
  virtual SystemSettings& system() = 0;

  // Starts the facilities in registration order. A second launch is detected here: it hands its
  // arguments to the running instance and the result says so (the caller then exits with 0).
  virtual Result<bool> build(AppWiring wiring) = 0;
  // Runs the loop until an exit goes through, then the wiring's `shutdown`, then closes every
  // window; returns the exit code.
  virtual int run(RunEventHandler on_run_event) = 0;
};

}  // namespace ovix::platform
