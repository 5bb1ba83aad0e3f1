#!/usr/bin/env bash
# Installs the desktop entry of Ovix Desktop and makes it the handler of ovix: links.
#   register-desktop-entry.sh PATH-TO-ovix-desktop [--system]
# Per user by default ($XDG_DATA_HOME/applications); --system writes /usr/share/applications.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:?usage: register-desktop-entry.sh PATH-TO-ovix-desktop [--system]}
scope=${2:-}
program=$(realpath "$program")
[ -x "$program" ] || { echo "register-desktop-entry: $program is not an executable" >&2; exit 1; }

if [ "$scope" = "--system" ]; then
  apps=/usr/share/applications
else
  apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
fi
mkdir -p "$apps"

# The Exec key takes the program quoted, with the characters the format reserves escaped.
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\\\&/g' -e 's/%/%%/g')
entry="$apps/ovix-desktop.desktop"
sed "s|^Exec=.*|Exec=\"${quoted//|/\\|}\" %u|" "$root/packaging/ovix-desktop.desktop" > "$entry.tmp"
mv "$entry.tmp" "$entry"
chmod 0644 "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default ovix-desktop.desktop x-scheme-handler/ovix || true
else
  # What xdg-mime would do: name the handler in the user's mimeapps.list.
  if [ "$scope" != "--system" ]; then
    list=${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list
    mkdir -p "$(dirname "$list")"
    touch "$list"
    python3 - "$list" <<'PY'
import configparser, sys
path = sys.argv[1]
cfg = configparser.ConfigParser(interpolation=None, strict=False)
cfg.optionxform = str
cfg.read(path)
if not cfg.has_section("Default Applications"):
    cfg.add_section("Default Applications")
cfg.set("Default Applications", "x-scheme-handler/ovix", "ovix-desktop.desktop")
with open(path, "w") as f:
    cfg.write(f, space_around_delimiters=False)
PY
  fi
fi
echo "registered $entry for x-scheme-handler/ovix"
