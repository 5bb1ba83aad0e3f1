#!/usr/bin/env bash
# Installs the desktop entry of Ovix Desktop and its icons, and makes it the handler of ovix: links.
#   register-desktop-entry.sh PATH-TO-ovix-desktop [--system]
# Per user by default (under $XDG_DATA_HOME); --system writes under /usr/share.
set -euo pipefail
# The program path is looked at byte by byte, whatever the user's locale.
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:?usage: register-desktop-entry.sh PATH-TO-ovix-desktop [--system]}
scope=${2:-}
program=$(realpath "$program")
[ -x "$program" ] || { echo "register-desktop-entry: $program is not an executable" >&2; exit 1; }

if [ "$scope" = "--system" ]; then
  share=/usr/share
else
  share=${XDG_DATA_HOME:-$HOME/.local/share}
fi
apps=$share/applications
icons=$share/icons/hicolor
mkdir -p "$apps"

# A word of the Exec line. Bare unless it holds a character the line reserves: openers that split
# the line at spaces and keep quotes then still find the program. Quoted, '"', '`', '$' and '\'
# take a backslash; a literal '%' is "%%" either way, since a single one starts a field code.
exec_word() {
  local word=$1 reserved=$' \t\n"\'\\><~|&;$*?#()`' quoted= out= c i
  [ -n "$word" ] || quoted=1
  for ((i = 0; i < ${#word}; i++)); do
    [[ $reserved == *"${word:i:1}"* ]] && quoted=1
  done
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    case $c in
      %) out+=%% ;;
      '"' | '`' | '$' | '\') out+=${quoted:+\\}$c ;;
      *) out+=$c ;;
    esac
  done
  [ -z "$quoted" ] || out="\"$out\""
  printf '%s' "$out"
}

# A string value of the file: '\', newline, tab and carriage return escaped, a leading space as
# "\s". Fails for another control character, which the file cannot hold.
string_value() {
  local text=$1 out= c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      '\') out+='\\' ;;
      $'\n') out+='\n' ;;
      $'\t') out+='\t' ;;
      $'\r') out+='\r' ;;
      ' ') if [ "$i" -eq 0 ]; then out+='\s'; else out+=' '; fi ;;
      [[:cntrl:]]) return 1 ;;
      *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

exec_value=$(string_value "$(exec_word "$program") %u") || {
  echo "register-desktop-entry: a desktop entry cannot hold the path $program" >&2
  exit 1
}
entry="$apps/ovix-desktop.desktop"
while IFS= read -r line; do
  case $line in
    Exec=*) printf 'Exec=%s\n' "$exec_value" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$root/packaging/ovix-desktop.desktop" > "$entry.tmp"
mv "$entry.tmp" "$entry"
chmod 0644 "$entry"

# The entry's Icon=ovix-desktop is looked up in the hicolor theme, by size.
for icon in 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png; do
  size=${icon%%:*}
  mkdir -p "$icons/$size/apps"
  install -m 0644 "$root/icons/${icon#*:}" "$icons/$size/apps/ovix-desktop.png"
done
# A cache that no longer lists every file hides the new ones. A user's folder gets none made here:
# programs that add icons there later may not update it.
if command -v gtk-update-icon-cache >/dev/null 2>&1 && { [ "$scope" = "--system" ] || [ -e "$icons/icon-theme.cache" ]; }; then
  gtk-update-icon-cache --quiet --force --ignore-theme-index "$icons" || true
fi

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
