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

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

run_tests() {
  ctest --preset "$1" -j "$jobs"
}

# Prints how long each stage took, so a slower run shows where the time went.
stage_start=$SECONDS
stage() {
  [ -n "${stage_name:-}" ] && echo "-- $stage_name: $((SECONDS - stage_start)) s"
  stage_name=$1
  stage_start=$SECONDS
  echo "== $1"
}

stage "layout of our own C++ files and scripts"
bash scripts/check-format.sh

stage "build the test build (all suites, end-to-end included)"
# The test build carries the end-to-end hooks and points the service origin at the loopback test
# service; the program that scripts/run.sh builds has neither.
build e2e

# Many end-to-end cases must run alone (the stand-in service has one fixed port), which leaves most
# cores idle: the other builds use them meanwhile and while the earlier ones' tests run, at the
# lowest priority so that the tests keep the processor they ask for. Each build leaves a mark when
# it is done; the builds' output goes to a log that is shown if one fails.
# The sanitizer builds are unoptimised: quicker to build, and g++ 12 raises false
# maybe-uninitialized warnings inside the standard library when it optimises sanitized code.
background_log=build/background-builds.log
mkdir -p build
rm -f build/*.built
export jobs
setsid bash -c '
  set -e
  for preset in asan tsan asan-e2e release; do
    start=$SECONDS
    nice -n 19 cmake --preset "$preset" >/dev/null
    nice -n 19 cmake --build --preset "$preset" -j "$jobs"
    echo "-- built $preset in $((SECONDS - start)) s"
    touch "build/$preset.built"
  done' >"$background_log" 2>&1 &
background=$!
# A failing stage ends the script; the builds beside it end with it.
trap 'kill -- "-$background" 2>/dev/null || true' EXIT

# Waits for the background build of preset $1; fails the run if the builds stopped without it.
await_build() {
  until [ -e "build/$1.built" ]; do
    if ! kill -0 "$background" 2>/dev/null; then
      [ -e "build/$1.built" ] && break
      cat "$background_log"
      echo "test.sh: the $1 build failed (its output is above)" >&2
      exit 1
    fi
    sleep 2
  done
}

stage "all suites of the test build, the other builds beside them"
run_tests e2e

stage "unit and scenario tests under AddressSanitizer + UndefinedBehaviorSanitizer"
await_build asan
run_tests asan

stage "threaded tests under ThreadSanitizer"
await_build tsan
run_tests tsan

# The real program under the same sanitizers: its start, windows, commands, end signals and the
# stand-in service's pages and frames (the cases the asan-e2e test preset picks by name; the
# others would double the run's time). Leaks of the system's own libraries are suppressed by
# tests/e2e/system-leaks.supp.
stage "the real program's end-to-end tests under AddressSanitizer + UndefinedBehaviorSanitizer"
await_build asan-e2e
run_tests asan-e2e

stage "the program users run"
await_build release
wait "$background"
trap - EXIT
grep '^-- built' "$background_log"
bash scripts/check-release.sh build/release/src/ovix-desktop

stage "fuzzing: every libFuzzer target briefly"
# Kept findings (fuzz/regression/) are replayed first; a new finding fails the run and its input
# is kept there as a regression case (fuzz/run.sh prints where).
bash fuzz/run.sh 30
stage "done: every test passed in $SECONDS s"
