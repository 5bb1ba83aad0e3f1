#pragma once
// The process's exit code when the program cannot start: no context, no desktop, a failed
// build or set-up. One value for every layer, so a launcher can tell it from an ordinary exit.
namespace ovix {

inline constexpr int kStartFailedExitCode = 101;

}  // namespace ovix
