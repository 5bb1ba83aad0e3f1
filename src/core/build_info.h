#pragma once
// The operating system and processor words of this build, the same wherever the program reports
// them: the pages' global, `get_desktop_info` and the sign-in address.

namespace ovix::core {

const char* host_os_word();
const char* host_arch_word();

}  // namespace ovix::core
