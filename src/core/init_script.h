#pragma once
// The script every page gets before its own scripts: the frozen global `__OVIX_DESKTOP__` and the
// marks on the document element.
#include <optional>
#include <string>

#include "core/app.h"

namespace ovix::core {

enum class WindowKind { Main, Secondary, Notch, Overlay };

const char* window_kind_name(WindowKind kind);
// "0px" for the notch and the overlay, which have no title bar of their own; "36px" otherwise.
const char* top_inset(WindowKind kind);

// The facts published to the pages; serialised with its keys in byte-wise order.
struct DesktopGlobal {
  std::string app_origin;
  std::string arch;
  std::optional<std::string> install_id;
  bool is_dev = false;
  std::string os;
  std::string version;
  std::string window_kind;
};

std::string desktop_global_to_json(const DesktopGlobal& global);

// The class the script puts on the document element of every page hosted by the program.
inline constexpr const char* kDesktopDocumentClass = "ovix-desktop";

// The script text for a given global and kind (pure): scripts/init.js with the values filled in.
std::string render_init_script(const DesktopGlobal& global, WindowKind kind);

// The script for a window of `kind`: determines the install id once per process on first use.
std::string desktop_init_script(const App& app, WindowKind kind);

}  // namespace ovix::core
