/*
 * Picks the processor word at compile time from the compiler's architecture macros, falling back
 * to "unknown".
 */
#include "core/build_info.h"

namespace ovix::core {

const char* host_arch_word() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace ovix::core
