#!/usr/bin/env bash
# Measures Ovix Desktop side by side with a bare one-window WebKitGTK program showing the same
# start page: start-up to first paint, memory (PSS with every helper process) and the command
# round trip. Uses the end-to-end test build (its control socket reads the page's timings).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/e2e
port=48931

cd "$root"
cmake --preset e2e >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target ovix-desktop
mkdir -p "$build/bench/startup"
cc -O2 -o "$build/bench/startup/bare_webview" "$root/bench/startup/bare_webview.c" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
python3 "$root/bench/startup/measure.py" "$build/src/ovix-desktop" "$build/bench/startup/bare_webview" \
  "$root/dist" "$root/tests/e2e/service.py" "$port" "${1:-7}"
