#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full suite (unit, scenario and
# end-to-end tests under Xvfb), then the unit and scenario tests again under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=$(nproc)
out=${OVIX_BUILD_ROOT:-$root/build}

configure_and_build() {
  local dir=$1 type=$2; shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

echo "== build and test (all suites, end-to-end included)"
# The test build carries the end-to-end hooks and points the service origin at the loopback test
# service; the program that scripts/run.sh builds has neither.
e2e_port=${OVIX_E2E_PORT:-48931}
configure_and_build "$out/main" RelWithDebInfo -DOVIX_BUILD_GTK=ON -DOVIX_BUILD_BENCH=ON -DOVIX_E2E_HOOKS=ON \
  -DOVIX_PRODUCTION_ORIGIN="https://localhost:$e2e_port"
run_tests "$out/main"

# The sanitizer builds are unoptimised: quicker to build, and g++ 12 raises false
# maybe-uninitialized warnings inside the standard library when it optimises sanitized code.
echo "== unit and scenario tests under AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build "$out/asan" Debug -DOVIX_BUILD_GTK=OFF -DOVIX_BUILD_BENCH=OFF -DOVIX_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests "$out/asan"

echo "== threaded tests under ThreadSanitizer"
configure_and_build "$out/tsan" Debug -DOVIX_BUILD_GTK=OFF -DOVIX_BUILD_BENCH=OFF -DOVIX_SANITIZE=thread \
  -DOVIX_THREAD_TESTS_ONLY=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests "$out/tsan" -L threads
