#pragma once
// Remembered size, position and maximized state of windows, kept per label in one JSON file.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/result.h"

namespace ovix::platform::gtk {

struct SavedGeometry {
  int x = 0, y = 0;           // outer position, physical pixels
  int width = 0, height = 0;  // inner size, logical pixels
  bool maximized = false;
  friend bool operator==(const SavedGeometry&, const SavedGeometry&) = default;
};

class WindowState {
 public:
  // `file` is read now; an unreadable file starts empty and is replaced at the next save.
  WindowState(std::filesystem::path file, std::set<std::string> denied);

  bool remembers(const std::string& label) const { return !denied_.count(label); }
  std::optional<SavedGeometry> restore(const std::string& label) const;
  void record(const std::string& label, const SavedGeometry& geometry);
  Status save();

 private:
  std::filesystem::path file_;
  std::set<std::string> denied_;
  mutable std::mutex mutex_;
  std::map<std::string, SavedGeometry> saved_;
  bool dirty_ = false;
};

}  // namespace ovix::platform::gtk
