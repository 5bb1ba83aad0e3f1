#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Ovix Desktop needs.
# Idempotent: packages already present are left alone, and apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ninja-build
  clang-14 libclang-rt-14-dev clang-format-14
  googletest libgtest-dev libgmock-dev libbenchmark-dev imagemagick
  nlohmann-json3-dev libssl-dev libicu-dev libfmt-dev libbrotli-dev
  libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-gtk3-dev
  libx11-dev libxrandr-dev libxext-dev libxi-dev libxtst-dev
  xvfb xauth xdotool x11-xserver-utils x11-utils openbox xcompmgr dunst dbus-x11 at-spi2-core xdg-utils
  dbus-daemon python3-gi gir1.2-glib-2.0 libglib2.0-bin hicolor-icon-theme
  nodejs curl chromium ca-certificates openssl python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
