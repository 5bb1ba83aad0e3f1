#pragma once
// Desktop services of a freedesktop.org session: opening URLs and files, launch at login,
// notifications, the light/dark setting, per-user folders, incoming URLs and the log sink.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/autostart.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/single_instance.h"
#include "platform/system.h"

namespace ovix::platform::gtk {

// URLs and files go to the desktop's own opener, `xdg-open`, as one argument and never through a
// shell, and its exit status is the result; where it is not installed, to GIO's default handler.
// Revealing asks the file manager's D-Bus service to show the item selected, and opens the folder
// where no file manager answers.
class GtkOpener final : public Opener {
 public:
  void open_url(const std::string& url, OpenDone done) override;
  void open_path(const std::filesystem::path& path, OpenDone done) override;
  void reveal_path(const std::filesystem::path& path, OpenDone done) override;
};

// The text of a start entry that runs `executable` without arguments; fails for a path that a
// desktop entry cannot hold (control characters).
Result<std::string> autostart_entry_text(const std::string& name, const std::filesystem::path& executable);

// An XDG autostart entry, "<identifier>.desktop" in the user's autostart folder.
class XdgAutostart final : public Autostart {
 public:
  void configure(std::string identifier, std::string name, std::filesystem::path executable);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;
  std::filesystem::path entry_path() const;

 private:
  std::string identifier_ = "ovix-desktop";
  std::string name_ = "Ovix";
  std::filesystem::path executable_;
};

// Desktop notifications through the session bus's notification service. Without a session bus
// nothing is tried: looking for one could start a bus daemon of its own.
class GtkNotifications final : public Notifications {
 public:
  explicit GtkNotifications(std::string app_name) : app_name_(std::move(app_name)) {}
  Status show(const std::string& title, const std::optional<std::string>& body) override;

 private:
  std::mutex mutex_;
  std::string app_name_;
  bool initialised_ = false;
};

class XdgSystem final : public SystemSettings {
 public:
  void configure(const std::string& identifier);
  std::optional<bool> uses_light_theme(ThemeScope scope) override;
  std::filesystem::path data_dir() override { return data_dir_; }
  Result<std::filesystem::path> log_dir() override { return log_dir_; }
  // The desktop's colour-scheme preference: true light, false dark, none unknown. The
  // application's own dark-theme switch, which the window theme sets, is not the desktop's: the
  // value it had before the program first changed it stands for the desktop.
  std::optional<bool> prefers_light();

 private:
  std::filesystem::path data_dir_;
  Result<std::filesystem::path> log_dir_ = fail("the log folder is not known yet");
  std::optional<bool> desktop_prefers_dark_theme_;
};

// Whether the session has a bus to talk to: its address is given, or the runtime folder holds
// the usual bus socket.
bool has_session_bus();

// The URLs of the program's schemes given on a command line (program path first).
std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes,
                                     bool only_single_argument);

class ArgDeepLinks final : public DeepLinks {
 public:
  void configure(std::vector<std::string> args, std::vector<std::string> schemes) {
    args_ = std::move(args);
    schemes_ = std::move(schemes);
  }
  Result<std::vector<std::string>> startup_urls() override { return scheme_urls(args_, schemes_, false); }
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> schemes_;
};

// Warnings and errors to standard output and to one size-limited file; when the file would pass
// the limit it is started afresh, so only the newest file is kept. An empty path: standard output
// only.
class LogFileSink {
 public:
  LogFileSink(std::filesystem::path file, std::uintmax_t limit);
  void write(const LogRecord& record);
  const std::filesystem::path& path() const { return file_; }

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
  std::uintmax_t limit_;
};

// One log line: "[date][time][target][LEVEL] message".
std::string format_log_line(const LogRecord& record);

}  // namespace ovix::platform::gtk
