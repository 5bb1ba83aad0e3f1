#pragma once
// Key-value JSON store files in the application's data folder.
//
// A file that cannot be read or parsed opens as an empty store, but it is not thrown away: it is
// written over only once a key was set during the run, and then the bad file is first kept aside
// beside it. Every save goes to a temporary file in the same folder that is renamed into place, so
// a crash mid-save leaves either the old file or the new one.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/events.h"

namespace ovix::platform {

class KeyValueStore {
 public:
  using ChangeListener = std::function<void(const std::string& key, const json::Json& value)>;

  explicit KeyValueStore(std::filesystem::path file, ChangeListener on_change = {});

  const std::filesystem::path& path() const { return file_; }
  std::optional<json::Json> get(const std::string& key) const;
  void set(const std::string& key, json::Json value);
  // Writes the whole store now.
  Status save();
  // The exit-time save: skipped for a store whose file could not be read and that no one changed.
  Status save_if_safe();
  // Whether the file existed at open but could not be read as a JSON object.
  bool opened_unreadable() const;
  // Why the file could not be read at open, if it could not.
  std::optional<std::string> read_error() const;

 private:
  Status write_locked();

  std::filesystem::path file_;
  ChangeListener on_change_;
  mutable std::mutex mutex_;
  json::Json data_ = json::Json::object();
  bool unreadable_ = false;
  std::optional<std::string> read_error_;
  bool changed_ = false;
  bool bad_file_kept_ = false;
};

class StoreFacility {
 public:
  // `on_change` receives (file path, key, value) for every set, e.g. to announce "store://change".
  using ChangeAnnouncer = std::function<void(const std::filesystem::path&, const std::string&, const json::Json&)>;

  explicit StoreFacility(std::filesystem::path data_dir, ChangeAnnouncer announce = {});

  // A relative name lies in the data folder; a second open of the same name gives the same store.
  Result<std::shared_ptr<KeyValueStore>> open(const std::string& name);
  // Saves every open store; failures are logged as "failed to save store {} with error {}".
  void save_all_at_exit();

 private:
  std::filesystem::path data_dir_;
  ChangeAnnouncer announce_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

// Announces every set to the pages as "store://change" with {"path","key","value"}.
StoreFacility::ChangeAnnouncer announce_to_pages(Events& events);

}  // namespace ovix::platform
