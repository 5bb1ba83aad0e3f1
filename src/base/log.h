#pragma once
// Program-wide logging. Every record reaches the installed sink (tests install a recording one);
// the platform's own sink and the fallback to standard error write only what `sink_keeps`
// lets through, so info records are made but not written.
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace ovix {

enum class LogLevel { Info, Warning, Error };

// The program writes warnings and errors only; the levels below are dropped at the sink.
constexpr bool sink_keeps(LogLevel level) { return level >= LogLevel::Warning; }

struct LogRecord {
  LogLevel level;
  std::string target;  // the component, e.g. "ovix_desktop_lib::notch"
  std::string message;
  std::string file;
  unsigned line = 0;
};

using LogSink = std::function<void(const LogRecord&)>;

// Replaces the sink; an empty sink writes to standard error. Returns the previous sink.
LogSink set_log_sink(LogSink sink);

void log_info(std::string_view target, std::string message,
              std::source_location where = std::source_location::current());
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
