#pragma once
// Program-wide logging. Records below warning level are not written anywhere; the sink that
// receives the rest is installed by the platform at start-up (tests install a recording one).
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace ovix {

enum class LogLevel { Warning, Error };

struct LogRecord {
  LogLevel level;
  std::string target;   // the component, e.g. "ovix_desktop_lib::notch"
  std::string message;
  std::string file;
  unsigned line = 0;
};

using LogSink = std::function<void(const LogRecord&)>;

// Replaces the sink; an empty sink writes to standard error. Returns the previous sink.
LogSink set_log_sink(LogSink sink);

void log_warning(std::string_view target, std::string message,
                 std::source_location where = std::source_location::current());
void log_error(std::string_view target, std::string message,
               std::source_location where = std::source_location::current());

namespace log_target {
inline constexpr std::string_view lib = "ovix_desktop_lib";
inline constexpr std::string_view notch = "ovix_desktop_lib::notch";
inline constexpr std::string_view overlay = "ovix_desktop_lib::overlay";
inline constexpr std::string_view commands = "ovix_desktop_lib::commands";
inline constexpr std::string_view shortcut = "ovix_desktop_lib::shortcut";
}  // namespace log_target

}  // namespace ovix
