#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on this desktop. Without a display it
# says so and stops, unless OVIX_XVFB=1 asks for a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
build=${OVIX_BUILD_ROOT:-$root/build}/main
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVIX_BUILD_GTK=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target ovix-desktop

if [ -z "${DISPLAY:-}" ]; then
  if [ "${OVIX_XVFB:-0}" = "1" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/src/ovix-desktop" "$@"
  fi
  echo "ovix-desktop: no display found (DISPLAY is not set). Run it from a desktop session, or set OVIX_XVFB=1 to start it on a virtual X display." >&2
  exit 1
fi
exec "$build/src/ovix-desktop" "$@"
