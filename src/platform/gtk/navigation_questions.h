#pragma once
// What the web processes (web_process/) and the program (top_navigation.h) say to each other
// about top-frame navigations: one question line "<page id> <address>", one answer line "1"
// (load) or "0" (refuse), in order.
#include <cstddef>

namespace ovix::platform::gtk {

// The longest address a web process asks about: a longer one it refuses without asking.
inline constexpr std::size_t kMaxAskedAddress = std::size_t{1} << 16;
// The longest question line the program reads (room for the page id and the space); it answers a
// longer one with a refusal, unread, and goes on with the next.
inline constexpr std::size_t kMaxQuestionLine = kMaxAskedAddress + 32;

}  // namespace ovix::platform::gtk
