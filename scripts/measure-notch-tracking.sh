#!/usr/bin/env bash
# Measures the CPU time the notch's pointer tracking costs, side by side with a bare one-window
# WebKitGTK program idling for the same time (the notch page comes from the loopback stand-in
# service).
set -euo pipefail
source "$(dirname "$0")/measure-build.sh"
python3 "$root/bench/notch_tracking/measure.py" "$build/src/ovix-desktop" "$build/bench/startup/bare_webview" \
  "$root/dist" "$root/tests/e2e/service.py" "$port" "${1:-60}"
