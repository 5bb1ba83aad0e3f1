# Sourced by the measurement scripts: builds the program in the end-to-end test build (its control
# socket reads the pages, its service origin is the loopback stand-in) and the bare one-window
# WebKitGTK program it is measured against. Sets root, build and port.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/e2e
port=48931

cd "$root"
cmake --preset e2e >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target ovix-desktop
mkdir -p "$build/bench/startup"
cc -O2 -o "$build/bench/startup/bare_webview" "$root/bench/startup/bare_webview.c" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
