#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on this desktop. Without a display it
# says so and stops, unless OVIX_XVFB=1 asks for a virtual one. The program is built from the
# "release" preset in a folder of its own: whatever test build was made before, it talks to the
# service and carries no test hooks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
# The first configure takes a while (it checks the compiler and every library): let it show its
# progress rather than sit silent.
echo "run.sh: configuring the release build in build/release"
cmake --preset release
echo "run.sh: building"
cmake --build --preset release -j "$(nproc)"
program="$root/build/release/src/ovix-desktop"

if [ -z "${DISPLAY:-}" ]; then
  if [ "${OVIX_XVFB:-0}" = "1" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
  fi
  echo "ovix-desktop: no display found (DISPLAY is not set). Run it from a desktop session, or set OVIX_XVFB=1 to start it on a virtual X display." >&2
  exit 1
fi
exec "$program" "$@"
