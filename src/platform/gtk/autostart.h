#pragma once
// Launch at login: an XDG autostart entry.
#include <filesystem>
#include <string>

#include "platform/autostart.h"

namespace ovix::platform::gtk {

// The text of a start entry that runs `executable` without arguments; fails for a path that a
// desktop entry cannot hold (control characters).
Result<std::string> autostart_entry_text(const std::string& name, const std::filesystem::path& executable);

// An XDG autostart entry, "<identifier>.desktop" in the user's autostart folder.
class XdgAutostart final : public Autostart {
 public:
  void configure(std::string identifier, std::string name, std::filesystem::path executable);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;
  std::filesystem::path entry_path() const;

 private:
  std::string identifier_ = "ovix-desktop";
  std::string name_ = "Ovix";
  std::filesystem::path executable_;
};

}  // namespace ovix::platform::gtk
