/*
 * Builds shell command keys of the form "plugin:<module>|<command>" and recognizes window-module
 * keys by their prefix.
 */
#include "context/shell_commands.h"

namespace ovix {

std::string shell_command_key(std::string_view module, std::string_view command) {
  std::string key = "plugin:";
  key.append(module);
  key.push_back('|');
  key.append(command);
  return key;
}

bool is_window_module_command(std::string_view key) { return key.starts_with("plugin:window|"); }

}  // namespace ovix
