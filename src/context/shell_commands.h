#pragma once
// Keys of the window shell's own page commands (event and window modules), in the form the pages
// send them: "plugin:<module>|<command>". Only the thirteen below are granted to any page;
// every other module command has no key in the command table and is refused.
#include <array>
#include <string>
#include <string_view>

namespace ovix {

inline constexpr std::string_view EVENT_MODULE = "event";
inline constexpr std::string_view WINDOW_MODULE = "window";

// "plugin:" + module + "|" + command.
std::string shell_command_key(std::string_view module, std::string_view command);

namespace shell_command {
inline constexpr std::string_view EVENT_EMIT = "plugin:event|emit";
inline constexpr std::string_view EVENT_LISTEN = "plugin:event|listen";
inline constexpr std::string_view EVENT_UNLISTEN = "plugin:event|unlisten";
inline constexpr std::string_view WINDOW_CLOSE = "plugin:window|close";
inline constexpr std::string_view WINDOW_HIDE = "plugin:window|hide";
inline constexpr std::string_view WINDOW_IS_MAXIMIZED = "plugin:window|is_maximized";
inline constexpr std::string_view WINDOW_MINIMIZE = "plugin:window|minimize";
inline constexpr std::string_view WINDOW_SET_FOCUS = "plugin:window|set_focus";
inline constexpr std::string_view WINDOW_SET_THEME = "plugin:window|set_theme";
inline constexpr std::string_view WINDOW_SET_TITLE = "plugin:window|set_title";
inline constexpr std::string_view WINDOW_SHOW = "plugin:window|show";
inline constexpr std::string_view WINDOW_START_DRAGGING = "plugin:window|start_dragging";
inline constexpr std::string_view WINDOW_TOGGLE_MAXIMIZE = "plugin:window|toggle_maximize";
// Sent by the shell's drag-region handling on a double press; granted to no page.
inline constexpr std::string_view WINDOW_INTERNAL_TOGGLE_MAXIMIZE = "plugin:window|internal_toggle_maximize";
}  // namespace shell_command

// The thirteen window-shell commands that some page may call, in byte order.
inline constexpr std::array<std::string_view, 13> GRANTED_SHELL_COMMANDS = {
    shell_command::EVENT_EMIT,
    shell_command::EVENT_LISTEN,
    shell_command::EVENT_UNLISTEN,
    shell_command::WINDOW_CLOSE,
    shell_command::WINDOW_HIDE,
    shell_command::WINDOW_IS_MAXIMIZED,
    shell_command::WINDOW_MINIMIZE,
    shell_command::WINDOW_SET_FOCUS,
    shell_command::WINDOW_SET_THEME,
    shell_command::WINDOW_SET_TITLE,
    shell_command::WINDOW_SHOW,
    shell_command::WINDOW_START_DRAGGING,
    shell_command::WINDOW_TOGGLE_MAXIMIZE,
};

// True for a window-module command key ("plugin:window|..."): such a command acts on a window,
// the calling one or the one named by its "label" argument, which `check_window_target` guards.
bool is_window_module_command(std::string_view key);

}  // namespace ovix
