#!/usr/bin/env bash
# Measures the CPU time the notch's pointer tracking costs, side by side with a bare one-window
# WebKitGTK program idling for the same time. Uses the end-to-end test build (its control socket
# and the loopback stand-in service's notch page).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OVIX_E2E_BUILD:-${OVIX_BUILD_ROOT:-$root/build}/e2e}
port=${OVIX_E2E_PORT:-48931}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVIX_BUILD_GTK=ON -DOVIX_BUILD_BENCH=OFF -DOVIX_E2E_HOOKS=ON \
  -DOVIX_PRODUCTION_ORIGIN="https://localhost:$port" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ovix-desktop
mkdir -p "$build/bench/startup"
cc -O2 -o "$build/bench/startup/bare_webview" "$root/bench/startup/bare_webview.c" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
python3 "$root/bench/notch_tracking/measure.py" "$build/src/ovix-desktop" "$build/bench/startup/bare_webview" \
  "$root/dist" "$root/tests/e2e/service.py" "$port" "${1:-60}"
