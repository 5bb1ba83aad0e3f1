#pragma once
// Key-value JSON store files in the application's data folder.
//
// A file that cannot be read or parsed opens as an empty store, but it is not thrown away: it is
// written over only once a key was set during the run, and then the bad file is first kept aside
// beside it. Only a regular file of at most kMaxStoreFileBytes is read; anything else at the path
// (a FIFO, a device, a folder) counts as unreadable and is kept the same way. Every save goes to a
// temporary file in the same folder that is flushed to disk and renamed into place, so a crash or
// a power cut mid-save leaves either the old file or the new one.
#include <cstddef>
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

// A store file is the user's settings, a few kilobytes; anything past this is not read.
inline constexpr std::size_t kMaxStoreFileBytes = 1u << 20;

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
  // The reader of a value found it unusable (a field of the wrong type, say): the file is then
  // handled as one that could not be read, so the user's settings in it are kept as they are, or
  // kept aside before a save writes over them. `why` becomes the read error.
  void treat_as_unreadable(std::string why);
  // Whether the file existed at open but could not be read as a JSON object, or was found
  // unusable since.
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
