/*
 * Builds the GTK platform, runs its main loop and tears it down. The constructor sets up system
 * settings and stores under a default identifier. `build` takes the program's wiring, redoes both
 * under the chosen identifier and starts the registered facilities in order; a single-instance
 * handover stops it there, before the window host is configured. `run` watches the theme and the
 * end signals, posts the program's start onto the loop and runs it. After the loop ends, it stops
 * the signal watch and leaves the program, destroying the windows and saving window state.
 * `try_make_platform` must run first: it pins GDK to X11 and fails without a display.
 */
#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/gtk_platform_impl.h"
#include "platform/gtk/session_bus.h"
#include "platform/gtk/x11_display.h"
#include "platform/lifecycle.h"
#ifdef OVIX_E2E_HOOKS
#include "platform/gtk/test_hooks.h"
#endif

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

// Any error reading the link gives an empty path, which the autostart configuration then receives
// as it is.
fs::path own_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

}  // namespace

void GtkPlatform::watch_end_signals() {
  // Handled on the main loop, not in the signal handler: the program quits as its own Quit does.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // The source ids are kept so that `unwatch_end_signals` can remove exactly these sources; each
    // handler returns CONTINUE, so later signals are handled the same way.
    end_signal_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkPlatform*>(data);
          if (self->wiring_.on_quit_requested) {
            self->wiring_.on_quit_requested();
          } else {
            // Without a quit handler, the loop simply ends with exit code 0.
            self->loop_.request_exit(0);
          }
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

void GtkPlatform::unwatch_end_signals() {
  // Once the loop has stopped a signal has its usual effect again: a second one ends a shutdown
  // that hangs.
  for (const unsigned source : end_signal_sources_) g_source_remove(source);
  end_signal_sources_.clear();
}

// System settings and stores get a default identifier here so that they exist before `build`,
// which replaces both.
GtkPlatform::GtkPlatform(std::vector<std::string> args)
    : args_(std::move(args)), screen_(loop_, [this] { return windows_.own_native_windows(); }) {
  system_.configure("ovix-desktop");
  stores_ = std::make_unique<StoreFacility>(system_.data_dir());
}

// The log sink is cleared before `log_sink_` is destroyed, because the installed sink holds a raw
// pointer into it.
GtkPlatform::~GtkPlatform() {
  shortcuts_.stop();
#ifdef OVIX_E2E_HOOKS
  hooks_.reset();
#endif
  windows_.destroy_all();
  system_.unwatch();
  single_instance_.stop();
  loop_.close();
  if (log_sink_) set_log_sink({});
}

Result<bool> GtkPlatform::build(AppWiring wiring) {
  // `built_` is set before any step can fail, so a failed build cannot be retried.
  if (built_) return fail("the platform is built already");
  built_ = true;
  wiring_ = std::move(wiring);
  const std::string identifier = wiring_.identifier.empty() ? std::string("ovix-desktop") : wiring_.identifier;
  system_.configure(identifier);
  // Rebuilt under the chosen identifier's data folder, now announcing store changes to the pages.
  stores_ = std::make_unique<StoreFacility>(system_.data_dir(), announce_to_pages(events_));

  for (const auto& registration : wiring_.facilities) {
    auto started = start_facility(registration, identifier);
    if (!started) return fail(started.error());
    // True means another instance took over: later facilities and the window host are skipped, and
    // the caller is told so.
    if (*started) return true;
  }

  WindowHost host;
  host.commands = wiring_.commands;
  host.assets = wiring_.assets;
  host.page_scheme = wiring_.page_scheme;
  host.page_host = wiring_.page_host;
  host.may_listen = wiring_.may_listen;
  host.data_dir = system_.data_dir();
  host.apps_use_light_theme = [this] { return system_.uses_light_theme(ThemeScope::Apps); };
  // This stays null unless a WindowState registration came before it.
  host.window_state = window_state_.get();
  host.icon = wiring_.window_icon;
  windows_.configure(std::move(host));
  return false;
}

Result<bool> GtkPlatform::start_facility(const FacilityRegistration& registration, const std::string& identifier) {
  switch (registration.kind) {
    case Facility::SingleInstance: {
      std::error_code ec;
      // If the current folder cannot be read, an empty path is handed on.
      const auto cwd = fs::current_path(ec);
      auto started =
          single_instance_.start(identifier, args_, cwd, [this](std::vector<std::string> args, fs::path dir) {
            (void)loop_.post([this, args = std::move(args), dir = std::move(dir)] { on_second_instance(args, dir); });
          });
      if (!started) return fail(ovix::format("single instance: {}", started.error()));
      return *started;
    }
    case Facility::DeepLink: deep_links_.configure(args_, wiring_.deep_link_schemes); return false;
    case Facility::Autostart: autostart_.configure(identifier, "Ovix", own_executable()); return false;
    case Facility::WindowState: {
      const auto* settings = std::get_if<WindowStateSettings>(&registration.settings);
      const WindowStateSettings chosen = settings ? *settings : WindowStateSettings{};
      // The name must stay inside the data folder: "state/w.json", "." or ".." are refused, as is
      // an empty name.
      if (chosen.file_name.empty() || chosen.file_name.find('/') != std::string::npos || chosen.file_name == "." ||
          chosen.file_name == "..") {
        return fail(ovix::format("window state: \"{}\" is not a file name", chosen.file_name));
      }
      window_state_ = std::make_unique<WindowState>(
          system_.data_dir() / chosen.file_name, std::set<std::string>(chosen.denylist.begin(), chosen.denylist.end()));
      return false;
    }
    case Facility::Log: {
      const auto* settings = std::get_if<LogSettings>(&registration.settings);
      const auto limit = (settings ? *settings : LogSettings{}).max_file_size;
      // Without a log folder the records still reach standard output.
      const auto folder = system_.log_dir();
      // An empty path means there is no log folder.
      log_sink_ = std::make_unique<LogFileSink>(folder ? *folder / "ovix-desktop.log" : fs::path(), limit);
      set_log_sink([sink = log_sink_.get()](const LogRecord& record) { sink->write(record); });
      return false;
    }
    default: return false;
  }
}

void GtkPlatform::on_second_instance(std::vector<std::string> args, fs::path cwd) {
  if (wiring_.on_second_instance) wiring_.on_second_instance(args, cwd);
}

void GtkPlatform::theme_signal() {
  // Settings change in bursts (theme name, then icons...): look once the burst is over.
  (void)loop_.post([this] { theme_maybe_changed(); });
}

void GtkPlatform::theme_maybe_changed() {
  const auto apps = system_.prefers_light();
  const auto taskbar = system_.taskbar_light();
  // A repeated report with both values unchanged broadcasts nothing.
  if (apps == last_apps_light_ && taskbar == last_taskbar_light_) return;
  last_apps_light_ = apps;
  last_taskbar_light_ = taskbar;
  // The windows hear of a change of either: the main window's report is what picks the tray's
  // glyph again. What they are told is their own theme.
  windows_.broadcast_theme(apps.value_or(false) ? Theme::Light : Theme::Dark);
}

void GtkPlatform::watch_theme() {
  // The starting values are recorded before watching, so the first signal is compared against
  // them.
  last_apps_light_ = system_.prefers_light();
  last_taskbar_light_ = system_.taskbar_light();
  system_.watch([this] { theme_signal(); });
}

int GtkPlatform::run(RunEventHandler on_run_event) {
  loop_.set_run_handler(on_run_event);
  watch_theme();
  watch_end_signals();
#ifdef OVIX_E2E_HOOKS
  if (const char* control = std::getenv("OVIX_E2E_CONTROL"); control && *control) {
    hooks_ = std::make_unique<TestHooks>(*this, control);
  }
#endif
  // Set-up runs once the loop is up, before any run event.
  (void)loop_.post([this, on_run_event] {
    (void)start_program(wiring_, on_run_event, [](const StartFailure& failure) {
      std::fprintf(stderr, "%s\n", failure.message.c_str());
      std::fflush(stderr);
      std::_Exit(failure.exit_code);
    });
  });
  const int code = loop_.run();
  // Done before `leave_program`, so that a second signal during a hung shutdown ends the process.
  unwatch_end_signals();
  // Windows are destroyed before window state is saved; a failed save is only logged as a warning.
  leave_program(*this, wiring_, [this] {
    windows_.destroy_all();
    if (window_state_) {
      if (auto st = window_state_->save(); !st) log_warning(log_target::lib, st.error());
    }
  });
  return code;
}

Result<std::unique_ptr<Platform>> try_make_platform(int argc, char** argv) {
  keep_off_a_missing_bus();
  // Every X call of the backend goes through GDK's connection on the main thread. Xlib's own
  // locking stays on all the same: it costs little and guards any library in the process that
  // does not keep to that.
  x11_init_threads();
  // Set before `gtk_init_check`, so that GDK opens only an X11 display.
  gdk_set_allowed_backends("x11");
  const char* display = std::getenv("DISPLAY");
  // A missing or empty DISPLAY fails before GTK even tries to open one.
  if (!display || !*display) {
    return fail(
        "Ovix Desktop needs an X11 display, and DISPLAY is not set. On a machine without a screen, run it "
        "under a virtual one: xvfb-run -a ovix-desktop");
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(
        ovix::format("Ovix Desktop cannot open the X11 display \"{}\". On a machine without a screen, run it "
                     "under a virtual one: xvfb-run -a ovix-desktop",
                     display));
  }
  std::vector<std::string> args;
  // Null argv entries become empty strings, so the vector keeps one entry per argc.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>(std::move(args)));
}

std::unique_ptr<Platform> make_platform(int argc, char** argv) {
  auto made = try_make_platform(argc, argv);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return nullptr;
  }
  return std::move(made).value();
}

}  // namespace ovix::platform::gtk
