#pragma once
// The log sink: standard output and one size-limited file.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/log.h"

namespace ovix::platform::gtk {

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
