#!/usr/bin/env bash
# Builds the end-to-end test build (test hooks on, the service origin on loopback) and runs the
# end-to-end tests under Xvfb, each case in its own process. The release build is untouched: the
# hooks and the trust for the test certificate exist only in this build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OVIX_E2E_BUILD:-${OVIX_BUILD_ROOT:-$root/build}/e2e}
port=${OVIX_E2E_PORT:-48931}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVIX_BUILD_GTK=ON -DOVIX_BUILD_BENCH=OFF -DOVIX_E2E_HOOKS=ON \
  -DOVIX_PRODUCTION_ORIGIN="https://localhost:$port" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ovix-desktop e2e_program_tests e2e_service_tests e2e_capture_tests
ctest --test-dir "$build" --output-on-failure -L e2e -j "$(nproc)" "$@"
echo "screenshots: $build/tests/e2e/artifacts/"
