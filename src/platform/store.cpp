#include "platform/store.h"

#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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

// Closes the descriptor when the reading or writing is done, whichever way it ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Only a regular file is read, and only up to kMaxStoreFileBytes: a FIFO at the path would block
// the start until someone writes to it, and a link to a device such as /dev/zero would never end.
// Opening without blocking and checking what was opened (not the name, which may change between
// a check and the open) covers both.
Loaded load(const fs::path& file) {
  Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    return unreadable(ovix::format("the file cannot be opened: {}", errno_text(error)));
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return unreadable(ovix::format("the file cannot be read: {}", errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return unreadable("it is not a regular file");
  if (info.st_size > static_cast<off_t>(kMaxStoreFileBytes)) {
    return unreadable(ovix::format("the file is larger than {} bytes", kMaxStoreFileBytes));
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable(ovix::format("the file cannot be read: {}", errno_text(errno)));
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the same bound.
    if (text.size() > kMaxStoreFileBytes) {
      return unreadable(ovix::format("the file is larger than {} bytes", kMaxStoreFileBytes));
    }
  }
  auto parsed = json::parse(text);
  if (!parsed) return unreadable(parsed.error());
  if (!parsed->is_object()) return unreadable("the file does not hold a JSON object");
  return {std::move(parsed).value(), std::nullopt};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return ok_status();
}

// The new contents go to a temporary file beside the old one, reach the disk, and only then
// replace the old file by a rename: a crash or a full disk part way leaves the old file whole, and
// a power cut after the rename cannot leave an empty file in its place.
Status write_atomically(const fs::path& file, const std::string& contents) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(ovix::format("cannot create folder {}: {}", file.parent_path().string(), ec.message()));
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  {
    Descriptor out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666)};
    if (out.fd < 0) return fail(ovix::format("cannot write {}: {}", temp.string(), errno_text(errno)));
    Status written = write_all(out.fd, contents);
    if (written && ::fsync(out.fd) != 0) written = fail(errno_text(errno));
    if (!written) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return fail(ovix::format("cannot write {}: {}", temp.string(), written.error()));
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(ovix::format("cannot replace {}: {}", file.string(), ec.message()));
  }
  // The rename itself is made durable through the folder. The new file is in place either way, so
  // a folder that cannot be synced does not make the save a failure.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) (void)::fsync(dir.fd);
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

void KeyValueStore::treat_as_unreadable(std::string why) {
  std::lock_guard lock(mutex_);
  if (unreadable_) return;
  unreadable_ = true;
  read_error_ = std::move(why);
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
    // The entry itself, not what it points to: a link to a device or nowhere is kept aside too.
    if (fs::exists(fs::symlink_status(file_, ec))) {
      const auto stamp =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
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
