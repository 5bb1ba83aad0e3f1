#include "platform/store.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "base/format.h"
#include "base/log.h"

namespace ovix::platform {
namespace fs = std::filesystem;

namespace {

struct Loaded {
  json::Json data = json::Json::object();
  std::optional<std::string> read_error;
};

Loaded unreadable(std::string why) { return {json::Json::object(), std::move(why)}; }

Loaded load(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec) && !ec) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return unreadable("the file cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return unreadable("the file cannot be read");
  auto parsed = json::parse(text.str());
  if (!parsed) return unreadable(parsed.error());
  if (!parsed->is_object()) return unreadable("the file does not hold a JSON object");
  return {std::move(parsed).value(), std::nullopt};
}

Status write_atomically(const fs::path& file, const std::string& contents) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(ovix::format("cannot create folder {}: {}", file.parent_path().string(), ec.message()));
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(ovix::format("cannot write {}", temp.string()));
    out << contents;
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return fail(ovix::format("cannot write {}", temp.string()));
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(ovix::format("cannot replace {}: {}", file.string(), ec.message()));
  }
  return ok_status();
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path file, ChangeListener on_change)
    : file_(std::move(file)), on_change_(std::move(on_change)) {
  auto loaded = load(file_);
  data_ = std::move(loaded.data);
  read_error_ = std::move(loaded.read_error);
  unreadable_ = read_error_.has_value();
}

std::optional<json::Json> KeyValueStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KeyValueStore::set(const std::string& key, json::Json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = value;
    changed_ = true;
  }
  if (on_change_) on_change_(key, value);
}

bool KeyValueStore::opened_unreadable() const {
  std::lock_guard lock(mutex_);
  return unreadable_;
}

std::optional<std::string> KeyValueStore::read_error() const {
  std::lock_guard lock(mutex_);
  return read_error_;
}

Status KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  return write_locked();
}

Status KeyValueStore::save_if_safe() {
  std::lock_guard lock(mutex_);
  if (unreadable_ && !changed_) return ok_status();
  return write_locked();
}

Status KeyValueStore::write_locked() {
  if (unreadable_ && !bad_file_kept_) {
    // The file we could not read may be the user's settings after a passing error: keep it.
    std::error_code ec;
    if (fs::exists(file_, ec)) {
      const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
      const fs::path aside = file_.string() + ".unreadable-" + std::to_string(stamp);
      fs::rename(file_, aside, ec);
      if (ec) return fail(ovix::format("cannot keep the unreadable file {} aside: {}", file_.string(), ec.message()));
    }
    bad_file_kept_ = true;
  }
  return write_atomically(file_, data_.dump(2, ' ', false, json::Json::error_handler_t::replace));
}

StoreFacility::StoreFacility(fs::path data_dir, ChangeAnnouncer announce)
    : data_dir_(std::move(data_dir)), announce_(std::move(announce)) {}

Result<std::shared_ptr<KeyValueStore>> StoreFacility::open(const std::string& name) {
  if (name.empty()) return fail("a store needs a file name");
  fs::path file = fs::path(name).is_absolute() ? fs::path(name) : data_dir_ / name;
  file = file.lexically_normal();
  std::lock_guard lock(mutex_);
  auto it = stores_.find(file);
  if (it != stores_.end()) return it->second;
  KeyValueStore::ChangeListener listener;
  if (announce_) {
    listener = [announce = announce_, file](const std::string& key, const json::Json& value) {
      announce(file, key, value);
    };
  }
  auto store = std::make_shared<KeyValueStore>(file, std::move(listener));
  stores_.emplace(file, store);
  return store;
}

void StoreFacility::save_all_at_exit() {
  std::map<fs::path, std::shared_ptr<KeyValueStore>> stores;
  {
    std::lock_guard lock(mutex_);
    stores = stores_;
  }
  for (auto& [file, store] : stores) {
    if (auto st = store->save_if_safe(); !st) {
      log_warning(log_target::lib, ovix::format("failed to save store {} with error {}", file.string(), st.error()));
    }
  }
}

StoreFacility::ChangeAnnouncer announce_to_pages(Events& events) {
  return [&events](const fs::path& file, const std::string& key, const json::Json& value) {
    json::Json payload = {{"path", file.string()}, {"key", key}, {"value", value}};
    (void)events.emit_to_all("store://change", json::dump(payload));
  };
}

}  // namespace ovix::platform
