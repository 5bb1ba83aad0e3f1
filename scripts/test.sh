#!/usr/bin/env bash
# Installs what is missing, checks the layout of our C++ files, builds, and runs every test: the
# full suite (unit, scenario, browser and end-to-end tests under Xvfb), then the unit and scenario
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer and the threaded ones under
# ThreadSanitizer, then the real program's main end-to-end tests under the same two sanitizers,
# then checks that the program scripts/run.sh builds carries no test settings, and last fuzzes each
# libFuzzer target briefly. One build folder per preset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
jobs=$(nproc)

echo "== layout of our own C++ files"
bash scripts/check-format.sh

build_and_test() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

echo "== build and test (all suites, end-to-end included)"
# The test build carries the end-to-end hooks and points the service origin at the loopback test
# service; the program that scripts/run.sh builds has neither.
build_and_test e2e

# The sanitizer builds are unoptimised: quicker to build, and g++ 12 raises false
# maybe-uninitialized warnings inside the standard library when it optimises sanitized code.
echo "== unit and scenario tests under AddressSanitizer + UndefinedBehaviorSanitizer"
build_and_test asan

echo "== threaded tests under ThreadSanitizer"
build_and_test tsan

# The real program under the same sanitizers: its start, windows, commands, end signals and the
# stand-in service's pages and frames (the cases the asan-e2e test preset picks by name; the
# others would double the run's time). Leaks of the system's own libraries are suppressed by tests/e2e/system-leaks.supp.
echo "== the real program's end-to-end tests under AddressSanitizer + UndefinedBehaviorSanitizer"
build_and_test asan-e2e

echo "== the program users run"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
bash scripts/check-release.sh build/release/src/ovix-desktop

echo "== fuzzing: every libFuzzer target briefly"
# Kept findings (fuzz/regression/) are replayed first; a new finding fails the run and its input
# is kept there as a regression case (fuzz/run.sh prints where).
bash fuzz/run.sh 30
