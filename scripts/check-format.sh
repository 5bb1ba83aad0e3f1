#!/usr/bin/env bash
# The layout check. Changes nothing; lists what is wrong and exits non-zero:
# - our own C++ files (src/, tests/, bench/, fuzz/) are laid out as .clang-format says;
# - no include in those folders climbs with "..": the layers' include folders decide what a file
#   sees, and a relative path past them would compile whatever the build's order says;
# - every script file parses: the page scripts the program embeds (src/), the scripts the tests
#   run (tests/) as classic scripts, and the start page's files (dist/) as modules.
#
#   scripts/check-format.sh            # all of them
#   scripts/check-format.sh FILE...    # only these
#
# Needs clang-format-14 and node (scripts/install-deps.sh installs them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

format=clang-format-14
for tool in "$format" node; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-format: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done

files=()
scripts=()
modules=()
if [ "$#" -gt 0 ]; then
  for file in "$@"; do
    case "$file" in
      dist/*.js | ./dist/*.js) modules+=("$file") ;;
      *.js) scripts+=("$file") ;;
      *) files+=("$file") ;;
    esac
  done
else
  mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
  mapfile -t scripts < <(find src tests -type f -name '*.js' | sort)
  mapfile -t modules < <(find dist -type f -name '*.js' | sort)
fi
status=0

if [ "${#files[@]}" -gt 0 ]; then
  # One clang-format run per batch of files (its start-up costs more than a file): it names each
  # file it would change in a warning of its own kind, and fails only on files it cannot read.
  if ! report=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 64 "$format" --style=file --dry-run 2>&1); then
    echo "check-format: $format failed:" >&2
    printf '%s\n' "$report" | grep -v 'code should be clang-formatted' >&2
    exit 2
  fi
  mapfile -t mismatched < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  if [ "${#mismatched[@]}" -gt 0 ]; then
    echo "check-format: ${#mismatched[@]} of ${#files[@]} files are not formatted (run $format -i on them):" >&2
    printf '  %s\n' "${mismatched[@]}" >&2
    status=1
  fi
fi

# Any file, not only C++ sources: whatever the compiler reads must not climb either.
if [ "$#" -gt 0 ]; then
  climb_in=("${files[@]}")
else
  climb_in=(src tests bench fuzz)
fi
if [ "${#climb_in[@]}" -gt 0 ]; then
  found=0
  climbing=$(grep -rnHIE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?\.\.[/">]' -- "${climb_in[@]}") ||
    found=$?
  if [ "$found" -gt 1 ]; then
    echo "check-format: could not read every file for the include check" >&2
    exit 2
  fi
  if [ "$found" -eq 0 ]; then
    echo "check-format: includes that climb with \"..\" (name the header from its layer's folder, e.g. \"shortcut/hotkeys.h\"):" >&2
    printf '%s\n' "$climbing" | sed 's/^/  /' >&2
    status=1
  fi
fi

# The engine's own parser, in one node process for all classic scripts. A script with slots for
# the program to fill still parses: every slot is an identifier.
if [ "${#scripts[@]}" -gt 0 ]; then
  if ! node -e '
    const fs = require("fs");
    const vm = require("vm");
    let failed = 0;
    for (const file of process.argv.slice(1)) {
      try {
        new vm.Script(fs.readFileSync(file, "utf8"), { filename: file });
      } catch (error) {
        failed++;
        const where = String(error.stack).split("\n").filter((line) => line.trim() && !/^\s+at /.test(line));
        console.error(where.join("\n").trim().replace(/^/gm, "  "));
      }
    }
    process.exit(failed ? 1 : 0);
  ' "${scripts[@]}"; then
    echo "check-format: the scripts above do not parse" >&2
    status=1
  fi
fi
for module in "${modules[@]}"; do
  if ! error=$(node --input-type=module --check <"$module" 2>&1); then
    echo "check-format: $module does not parse as a module:" >&2
    printf '%s\n' "$error" | grep -Ev '^[[:space:]]+at |^Node.js|^[[:space:]]*$' | sed "s|^\[stdin\]|$module|; s/^/  /" >&2
    status=1
  fi
done

if [ "$status" -eq 0 ]; then
  echo "check-format: ${#files[@]} files formatted, no include climbs, $((${#scripts[@]} + ${#modules[@]})) scripts parse"
fi
exit "$status"
