#!/usr/bin/env bash
# Builds the end-to-end test build (the "e2e" preset: test hooks on, the service origin on
# loopback) and runs the end-to-end tests under Xvfb, each case in its own process. The program
# users run is built elsewhere ("release"): the hooks and the trust for the test certificate exist
# only in this build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
cmake --preset e2e >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target ovix-desktop e2e_program_tests e2e_service_tests e2e_navigation_tests e2e_commands_tests \
  e2e_capture_tests e2e_shortcut_tests e2e_tray_tests
ctest --preset e2e -L e2e -j "$(nproc)" "$@"
echo "screenshots: $root/build/e2e/tests/e2e/artifacts/"
