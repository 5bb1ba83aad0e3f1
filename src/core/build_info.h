#pragma once
// The operating system and processor words that the program reports: the pages' global,
// `get_desktop_info`, the sign-in address and the notch geometry.
#include <string_view>

namespace ovix::core {

// A word of the service's protocol, not a fact about this machine: the service's pages draw
// their own title bar and choose their layout by it, and they know this one word. Every build and
// every place that reports an operating system gives it.
inline constexpr std::string_view kOsWord = "windows";

// The processor this build runs on.
const char* host_arch_word();

}  // namespace ovix::core
