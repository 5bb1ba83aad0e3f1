/*
 * Routes every record through one process-wide sink guarded by a mutex, falling back to standard
 * error when no sink is installed.
 */
#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace ovix {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

void write(LogLevel level, std::string_view target, std::string message, const std::source_location& where) {
  LogRecord record{level, std::string(target), std::move(message), where.file_name(), where.line()};
  LogSink sink;
  {
    std::lock_guard lock(sink_mutex());
    // The sink is copied under the lock and called outside it, so a sink may itself log or replace
    // the sink without deadlocking.
    sink = current_sink();
  }
  if (sink) {
    sink(record);
    return;
  }
  // An installed sink sees every level; only this fallback drops info, so the label below is never
  // chosen for an info record.
  if (!sink_keeps(level)) return;
  std::fprintf(stderr, "[%s][%s] %s\n", level == LogLevel::Warning ? "WARN" : "ERROR", record.target.c_str(),
               record.message.c_str());
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

void log_info(std::string_view target, std::string message, std::source_location where) {
  write(LogLevel::Info, target, std::move(message), where);
}

void log_warning(std::string_view target, std::string message, std::source_location where) {
  write(LogLevel::Warning, target, std::move(message), where);
}

void log_error(std::string_view target, std::string message, std::source_location where) {
  write(LogLevel::Error, target, std::move(message), where);
}

}  // namespace ovix
