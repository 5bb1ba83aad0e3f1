#!/usr/bin/env bash
# Checks that our own C++ files (src/, tests/, bench/, fuzz/) are laid out as .clang-format says.
# Lists every file that clang-format would change and exits non-zero; changes nothing.
#
#   scripts/check-format.sh            # all of them
#   scripts/check-format.sh FILE...    # only these
#
# Needs clang-format-14 (scripts/install-deps.sh installs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

# One clang-format run per batch of files (its start-up costs more than a file): it names each file
# it would change in a warning of its own kind, and fails only on files it cannot read.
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
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
