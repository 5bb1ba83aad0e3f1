#pragma once
// Reading the accelerator texts that the preferences hold ("CmdOrCtrl+Shift+Space") into the
// combination the platform grabs.
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "platform/accelerator.h"

namespace ovix::shortcut {

// Names joined by "+", each trimmed of white space and read without regard to ASCII case:
// modifiers first, in any order and each at most once, then exactly one key. Keys go by their
// short names ("A", "1", "Space", "Up", "`", "F5", "Esc") or by the names pages take from keyboard
// events ("KeyA", "Digit1", "ArrowUp", "Backquote"). "CmdOrCtrl" and "CommandOrControl" are Ctrl;
// "Cmd", "Command" and "Meta" are Super; "Option" is Alt. A text ending in "++" names the "+"
// key ("Ctrl++"). A text that cannot be read fails with a text that names the offending part.
// A text longer than `kMaxAcceleratorBytes` is refused before it is read at all: no real
// combination comes near it, and the texts come from pages.
inline constexpr std::size_t kMaxAcceleratorBytes = 256;
Result<platform::Accelerator> parse_shortcut(std::string_view text);

// Whether a key never puts anything into a text or moves through one: the function keys F1 to
// F24, Print Screen, Pause, Scroll Lock, and the media and volume keys.
bool key_never_types(platform::Key key);

// Whether a combination may be taken from every application as one of the user's shortcuts: it
// needs Ctrl, Alt or Super (Shift alone types capitals), unless its key never types. A plain
// letter, Space or arrow held for the whole desktop would take typing away from everyone else.
// The failure names the combination and its key.
Status check_user_shortcut(const platform::Accelerator& accelerator);

}  // namespace ovix::shortcut
