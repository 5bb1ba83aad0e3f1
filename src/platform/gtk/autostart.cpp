/*
 * Keeps the launch-at-login entry as a desktop file in the user's config autostart directory,
 * named after the identifier. enable builds the entry text and writes it through a temporary file,
 * disable deletes the file, and is_enabled only checks that it exists. configure must come first,
 * since every path and entry text uses its values.
 */
#include "platform/gtk/autostart.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>

#include "base/format.h"
#include "platform/desktop_entry.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

Status write_file_atomically(const fs::path& file, const std::string& contents) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(ovix::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  // The process id in the temporary name keeps two running copies apart, and renaming it over the
  // entry leaves readers the old file or the whole new one.
  const fs::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) return fail(ovix::format("cannot write {}", temp.string()));
  }
  fs::rename(temp, file, ec);
  if (ec) {
    // A failed rename removes the leftover temporary file, and the write is reported as failed
    // either way.
    fs::remove(temp, ec);
    return fail(ovix::format("cannot write {}", file.string()));
  }
  return ok_status();
}

}  // namespace

void XdgAutostart::configure(std::string identifier, std::string name, fs::path executable) {
  identifier_ = std::move(identifier);
  name_ = std::move(name);
  executable_ = std::move(executable);
}

fs::path XdgAutostart::entry_path() const {
  return fs::path(g_get_user_config_dir()) / "autostart" / (identifier_ + ".desktop");
}

Result<std::string> autostart_entry_text(const std::string& name, const fs::path& executable) {
  if (executable.empty()) return fail("the program's own path is unknown");
  const std::string path = executable.string();
  // The path is quoted for the Exec line first, then escaped as a string value.
  const auto exec = desktop_string_value(desktop_exec_word(path));
  if (!exec) return fail(ovix::format("a start entry cannot hold the path {}", path));
  const auto title = desktop_string_value(name);
  if (!title) return fail(ovix::format("a start entry cannot hold the name {}", name));
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry += "Name=" + *title + "\n";
  entry += "Exec=" + *exec + "\n";
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return entry;
}

Status XdgAutostart::enable() {
  auto entry = autostart_entry_text(name_, executable_);
  if (!entry) return fail(entry.error());
  return write_file_atomically(entry_path(), *entry);
}

Status XdgAutostart::disable() {
  std::error_code ec;
  // Removing an entry that is not there sets no error, so disabling twice succeeds.
  fs::remove(entry_path(), ec);
  if (ec) return fail(ovix::format("cannot remove {}: {}", entry_path().string(), ec.message()));
  return ok_status();
}

Result<bool> XdgAutostart::is_enabled() {
  std::error_code ec;
  // An error while checking makes exists return false, which reads as not enabled.
  return fs::exists(entry_path(), ec);
}

}  // namespace ovix::platform::gtk
