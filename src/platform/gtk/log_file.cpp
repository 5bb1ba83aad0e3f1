/*
 * Formats log records as date- and time-stamped lines and writes each to standard output and, when
 * a path is set, to one file that is truncated rather than rotated once it would outgrow its
 * limit. The constructor only creates the file's folder, and write holds the mutex across both
 * outputs so that lines from several threads do not mix.
 */
#include "platform/gtk/log_file.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "base/format.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

std::string format_log_line(const LogRecord& record) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return ovix::format("{}[{}][{}] {}\n", stamp, record.target, record.level == LogLevel::Error ? "ERROR" : "WARN",
                      record.message);
}

LogFileSink::LogFileSink(fs::path file, std::uintmax_t limit) : file_(std::move(file)), limit_(limit) {
  std::error_code ec;
  if (!file_.empty()) fs::create_directories(file_.parent_path(), ec);
}

void LogFileSink::write(const LogRecord& record) {
  if (!sink_keeps(record.level)) return;
  const std::string line = format_log_line(record);
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (file_.empty()) return;
  std::error_code ec;
  const auto size = fs::exists(file_, ec) ? fs::file_size(file_, ec) : 0;
  // With a limit of 1000, a 990-byte file and a 20-byte line give 1010 > 1000, so the file
  // restarts holding that line alone. An empty file takes even an oversized line, and a failed
  // size check appends.
  const bool start_afresh = !ec && size > 0 && size + line.size() > limit_;
  std::ofstream out(file_, std::ios::binary | (start_afresh ? std::ios::trunc : std::ios::app));
  out << line;
}

}  // namespace ovix::platform::gtk
