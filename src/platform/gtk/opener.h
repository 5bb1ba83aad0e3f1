#pragma once
// Opening URLs and files, and showing a file in the file manager, through the desktop.
#include <filesystem>
#include <string>

#include "platform/opener.h"

namespace ovix::platform::gtk {

// URLs and files go to the desktop's own opener, `xdg-open`, as one argument and never through a
// shell, and its exit status is the result; where it is not installed, to GIO's default handler.
// Revealing asks the file manager's D-Bus service to show the item selected, and opens the folder
// where no file manager answers.
class GtkOpener final : public Opener {
 public:
  void open_url(const std::string& url, OpenDone done) override;
  void open_path(const std::filesystem::path& path, OpenDone done) override;
  void reveal_path(const std::filesystem::path& path, OpenDone done) override;
};

}  // namespace ovix::platform::gtk
