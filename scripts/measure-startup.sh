#!/usr/bin/env bash
# Measures Ovix Desktop side by side with a bare one-window WebKitGTK program showing the same
# start page: start-up to first paint, memory (PSS with every helper process) and the command
# round trip.
set -euo pipefail
source "$(dirname "$0")/measure-build.sh"
python3 "$root/bench/startup/measure.py" "$build/src/ovix-desktop" "$build/bench/startup/bare_webview" \
  "$root/dist" "$root/tests/e2e/service.py" "$port" "${1:-7}"
